// Tag writes by hand and the stored project-identification settings.
#include <gtest/gtest.h>

#include "parvix/store/repo_project_tags.hpp"
#include "repo_test_support.hpp"

namespace parvix::store {
namespace {

using repo_test::must;

class ProjectTags : public repo_test::StoreFixture {
 protected:
  std::int64_t mail(int n) {
    exec("INSERT INTO emails (id, source_kind, source_message_id, direction, created_at, updated_at) "
         "VALUES (?, 'gmail', ?, 'incoming', 1, 1)",
         n, "m" + std::to_string(n));
    return n;
  }
  std::int64_t project(std::string_view name) {
    exec("INSERT INTO projects (name, code, status, project_type, created_at, updated_at) "
         "VALUES (?, ?, 'Active', 'Project', 1, 1)",
         name, name);
    return scalar<std::int64_t>("SELECT MAX(id) FROM projects").value();
  }
  std::string rows(std::int64_t email) {
    return scalar<std::string>("SELECT group_concat(project_id || ':' || auto_tagged || ':' || reason_code, ' ') "
                               "FROM (SELECT * FROM email_project_tags WHERE email_id = ? ORDER BY id)",
                               email)
        .value_or("");
  }
};

TEST_F(ProjectTags, ManualWritesRefreshMoveOrAdd) {
  auto x = project("X");
  auto y = project("Y");
  auto z = project("Z");
  auto one = mail(1);
  must(assign_email_project_tag(store(), one, x, 0.9, true, "scan_identify_auto", 5));
  must(assign_email_project_tag(store(), one, y, 1.0, false, "user_assigned", 6));
  EXPECT_EQ(rows(one), std::to_string(y) + ":0:user_assigned");
  // The user may move their own tag.
  must(assign_email_project_tag(store(), one, z, 1.0, false, "user_confirmed_tray", 7));
  EXPECT_EQ(rows(one), std::to_string(z) + ":0:user_confirmed_tray");
  // A manual write over an automatic tag of the same project makes it manual.
  auto two = mail(2);
  must(assign_email_project_tag(store(), two, x, 0.9, true, "scan_identify_auto", 5));
  must(assign_email_project_tag(store(), two, x, 1.0, false, "user_assigned", 8));
  EXPECT_EQ(rows(two), std::to_string(x) + ":0:user_assigned");
  EXPECT_EQ(scalar<std::int64_t>("SELECT created_at FROM email_project_tags WHERE email_id = ?", two), 8);
}

TEST_F(ProjectTags, SettingsReadFallsBackToDefaults) {
  EXPECT_EQ(must(get_project_identify_settings(store())), core::ProjectIdentifySettings::defaults());
  exec("INSERT INTO settings (key, value) VALUES ('project_identify_settings', '{\"enable_in_daemon\": true}')");
  EXPECT_EQ(must(get_project_identify_settings(store())), core::ProjectIdentifySettings::defaults());
  auto stored = core::ProjectIdentifySettings::defaults();
  stored.enable_tray_prompts = true;
  stored.prompt_daily_cap = 2;
  exec("UPDATE settings SET value = ? WHERE key = 'project_identify_settings'", core::json::to_compact(stored));
  EXPECT_EQ(must(get_project_identify_settings(store())), stored);
  exec("UPDATE settings SET value = NULL WHERE key = 'project_identify_settings'");
  EXPECT_EQ(must(get_project_identify_settings(store())), core::ProjectIdentifySettings::defaults());
}

TEST_F(ProjectTags, SettingsReadUpgradesEarlierDefaults) {
  auto old = core::ProjectIdentifySettings::defaults();
  old.enable_semantic_matching = false;
  old.signals.semantic_alignment = {false, 0.0};
  exec("INSERT INTO settings (key, value) VALUES ('project_identify_settings', ?)", core::json::to_compact(old));
  auto read = must(get_project_identify_settings(store()));
  EXPECT_TRUE(read.enable_semantic_matching);
  EXPECT_EQ(read.signals.semantic_alignment, (core::SignalConfig{true, 0.1}));
}

}  // namespace
}  // namespace parvix::store
