// The matter subtype suggestion commands through the dispatcher on a real
// store: confirmation into the project in one transaction that leaves the
// project's other columns as they are, the null answers, and dismissal.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "workspace_fixture.hpp"

namespace parvix::desktop::workspace_test {
namespace {

class SubtypeCommands : public WorkspaceFixture {
 protected:
  void suggest(std::int64_t project_id, std::string_view subtype, std::optional<std::string> rationale) {
    exec("INSERT INTO project_subtype_suggestions (project_id, subtype, confidence, rationale, created_at) "
         "VALUES (?, ?, 0.82, ?, 77)",
         project_id, subtype, rationale);
  }
  std::int64_t suggestions(std::int64_t project_id) {
    return *scalar<std::int64_t>("SELECT COUNT(*) FROM project_subtype_suggestions WHERE project_id = ?",
                                 project_id);
  }
  // Every column of the project as stored, to show what a call changed.
  std::string project_row(std::int64_t id) {
    return scalar<std::string>(
               "SELECT name || '|' || code || '|' || status || '|' || project_type || '|' || "
               "coalesce(project_subtype, 'NULL') || '|' || aliases || '|' || coalesce(user_instructions, 'NULL') "
               "|| '|' || created_at || '|' || updated_at FROM projects WHERE id = ?",
               id)
        .value_or("(gone)");
  }
  Answer by_project(const char* name, std::int64_t id) { return call(name, {{"projectId", id}}); }
};

TEST_F(SubtypeCommands, GetAnswersTheSuggestionOrNull) {
  auto p = project("Matter A");
  EXPECT_EQ(by_project("get_subtype_suggestion", p).text, "null");
  EXPECT_EQ(by_project("get_subtype_suggestion", 9999).text, "null");
  suggest(p, "litigation", "Mentions a statement of claim");
  EXPECT_EQ(by_project("get_subtype_suggestion", p).text,
            R"({"subtype":"litigation","confidence":0.82,"rationale":"Mentions a statement of claim","created_at":77})");
  auto q = project("Matter B");
  suggest(q, "advisory_regulatory", std::nullopt);
  EXPECT_TRUE(by_project("get_subtype_suggestion", q).value()["rationale"].is_null());
  EXPECT_FALSE(call("get_subtype_suggestion").ok);
}

TEST_F(SubtypeCommands, ConfirmSetsOnlyTheSubtypeAndTimeAndDeletesTheSuggestion) {
  auto p = project("Matter A");
  // Stored forms a full read and rewrite of the project would not keep as they are.
  exec("UPDATE projects SET aliases = '[ \"acme\" ]', user_instructions = 'keep me' WHERE id = ?", p);
  suggest(p, "litigation", "claim");
  // An edit of the project that lands after the suggestion was read survives.
  exec("UPDATE projects SET name = 'Matter A (renamed)' WHERE id = ?", p);
  auto before = project_row(p);
  clock_.advance(std::chrono::seconds(120));

  auto a = by_project("confirm_subtype_suggestion", p);
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.text, R"("litigation")");
  EXPECT_EQ(project_row(p), "Matter A (renamed)|Matter A|Active|Deal|litigation|[ \"acme\" ]|keep me|5|" +
                                std::to_string(now()));
  EXPECT_NE(before, project_row(p));
  EXPECT_EQ(by_project("get_subtype_suggestion", p).text, "null");
  EXPECT_EQ(suggestions(p), 0);

  // Nothing left to confirm: null and no change.
  auto after = project_row(p);
  EXPECT_EQ(by_project("confirm_subtype_suggestion", p).text, "null");
  EXPECT_EQ(project_row(p), after);
}

TEST_F(SubtypeCommands, ConfirmWithTheProjectGoneAnswersNullAndKeepsTheSuggestion) {
  {
    auto conn = db().acquire();
    ASSERT_TRUE(conn);
    ASSERT_TRUE((*conn)->execute_batch(
        "PRAGMA foreign_keys = OFF; "
        "INSERT INTO project_subtype_suggestions (project_id, subtype, confidence, created_at) "
        "VALUES (4321, 'transactional', 0.6, 1); PRAGMA foreign_keys = ON;"));
  }
  auto a = by_project("confirm_subtype_suggestion", 4321);
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.text, "null");
  EXPECT_EQ(suggestions(4321), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects"), 0);
}

TEST_F(SubtypeCommands, DismissDeletesOnlyTheSuggestion) {
  auto p = project("Matter A");
  exec("UPDATE projects SET project_subtype = 'advisory_regulatory' WHERE id = ?", p);
  suggest(p, "litigation", std::nullopt);
  auto before = project_row(p);
  for (int i = 0; i < 2; ++i) {
    auto a = by_project("dismiss_subtype_suggestion", p);
    ASSERT_TRUE(a.ok) << a.text;
    EXPECT_EQ(a.text, "null");
  }
  EXPECT_EQ(suggestions(p), 0);
  EXPECT_EQ(project_row(p), before);
}

}  // namespace
}  // namespace parvix::desktop::workspace_test
