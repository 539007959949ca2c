// Project rows: create, read, list order and filter, update, stored forms.
#include <gtest/gtest.h>

#include "parvix/store/repo_projects.hpp"
#include "repo_test_support.hpp"

namespace parvix::store {
namespace {

using repo_test::must;
using repo_test::StoreFixture;

core::Project sample(std::string name, std::string code) {
  core::Project p;
  p.name = std::move(name);
  p.code = std::move(code);
  p.description = "desc";
  p.start_date = 10;
  p.status = core::ProjectStatus::Paused;
  p.project_type = core::ProjectType::make_other("Say \"hi\"");
  p.project_subtype = "litigation";
  p.aliases = {"Acme", "ACME Corp"};
  p.external_source = "salesforce:opportunity:006A";
  p.user_instructions = "ignored on insert";
  p.created_at = 100;
  p.updated_at = 200;
  return p;
}

class RepoProjects : public StoreFixture {
 protected:
  std::int64_t raw_project(std::string_view name, std::string_view status, std::string_view type,
                           std::optional<std::int64_t> last_activity) {
    exec("INSERT INTO projects (name, code, status, project_type, aliases, created_at, updated_at) "
         "VALUES (?, ?, ?, ?, 'not json', 1, 1)",
         name, std::string("c-") + std::string(name), status, type);
    auto id = *scalar<std::int64_t>("SELECT id FROM projects WHERE name = ?", name);
    // Set after the insert: the schema's triggers keep the column otherwise.
    exec("UPDATE projects SET last_activity_at = ? WHERE id = ?", last_activity, id);
    return id;
  }
};

TEST_F(RepoProjects, CreateReadsBackWithoutInstructions) {
  auto p = sample("Acme deal", "acme-1");
  auto id = must(create_project(store(), p));
  auto read = must(get_project(store(), id));
  ASSERT_TRUE(read);
  auto expected = p;
  expected.id = id;
  expected.user_instructions.reset();
  EXPECT_EQ(*read, expected);
  EXPECT_EQ(scalar<std::string>("SELECT project_type FROM projects WHERE id = ?", id),
            std::string(R"({"Other":"Say \"hi\""})"));
  EXPECT_EQ(scalar<std::string>("SELECT status FROM projects WHERE id = ?", id), std::string("Paused"));
  EXPECT_EQ(must(get_project_by_external_source(store(), "salesforce:opportunity:006A"))->id, id);
  EXPECT_FALSE(must(get_project_by_external_source(store(), "salesforce:opportunity:006a")));
  EXPECT_FALSE(must(get_project(store(), id + 100)));
}

TEST_F(RepoProjects, UpdateWritesEditableColumnsOnly) {
  auto id = must(create_project(store(), sample("Acme deal", "acme-1")));
  auto p = *must(get_project(store(), id));
  p.name = "Renamed";
  p.user_instructions = "Be brief";
  p.external_source = "changed";
  p.created_at = 999;
  p.updated_at = 300;
  p.status = core::ProjectStatus::Completed;
  p.project_type = core::ProjectType::plain(core::ProjectType::Kind::Deal);
  must(update_project(store(), p));
  auto read = *must(get_project(store(), id));
  EXPECT_EQ(read.name, "Renamed");
  EXPECT_EQ(read.user_instructions, "Be brief");
  EXPECT_EQ(read.status, core::ProjectStatus::Completed);
  EXPECT_EQ(read.project_type.kind, core::ProjectType::Kind::Deal);
  EXPECT_EQ(read.external_source, "salesforce:opportunity:006A");
  EXPECT_EQ(read.created_at, 100);
  EXPECT_EQ(read.updated_at, 300);

  p.id = id + 50;
  must(update_project(store(), p));
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects"), 1);
}

TEST_F(RepoProjects, StoredWordsReadLeniently) {
  struct Case {
    std::string_view status;
    core::ProjectStatus expected_status;
    std::string_view type;
    core::ProjectType expected_type;
  };
  using K = core::ProjectType::Kind;
  const Case cases[] = {
      {"active", core::ProjectStatus::Active, "opportunity", core::ProjectType::plain(K::Opportunity)},
      {"unknown", core::ProjectStatus::Active, "OPPORTUNITY", core::ProjectType::plain(K::Project)},
      {" completed ", core::ProjectStatus::Completed, "Other", core::ProjectType::plain(K::Project)},
      {"\"Paused\"", core::ProjectStatus::Paused, "\"IT\"", core::ProjectType::plain(K::IT)},
      {"ARCHIVED", core::ProjectStatus::Active, "it", core::ProjectType::plain(K::IT)},
  };
  int n = 0;
  for (const auto& c : cases) {
    auto id = raw_project("p" + std::to_string(n++), c.status, c.type, std::nullopt);
    auto p = *must(get_project(store(), id));
    EXPECT_EQ(p.status, c.expected_status) << c.status;
    EXPECT_EQ(p.project_type, c.expected_type) << c.type;
    EXPECT_TRUE(p.aliases.empty());
  }
}

TEST_F(RepoProjects, ListDropsArchivedAndOrdersByActivityThenName) {
  raw_project("archived-lower", "archived", "Deal", 50);
  raw_project("archived-caps", "ARCHIVED", "Deal", 50);
  auto quoted = raw_project("archived-quoted", "\"Archived\"", "Deal", 50);
  raw_project("b-dated", "Active", "Deal", 20);
  raw_project("a-dated", "Active", "Deal", 20);
  raw_project("newest", "Paused", "Deal", 30);
  raw_project("z-undated", "Active", "Deal", std::nullopt);
  raw_project("c-undated", "Active", "Deal", std::nullopt);
  std::vector<std::string> names;
  for (const auto& p : must(list_projects(store()))) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"newest", "a-dated", "b-dated", "c-undated", "z-undated"}));
  EXPECT_TRUE(must(get_project(store(), quoted)));
}

}  // namespace
}  // namespace parvix::store
