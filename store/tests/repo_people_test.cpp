// People, team members and person rows.
#include <gtest/gtest.h>

#include "parvix/store/repo_people.hpp"
#include "repo_test_support.hpp"

namespace parvix::store {
namespace {

using repo_test::must;
using repo_test::StoreFixture;

class RepoPeople : public StoreFixture {
 protected:
  std::int64_t project(std::string_view code) {
    exec("INSERT INTO projects (name, code, status, project_type, aliases, created_at, updated_at) "
         "VALUES ('p', ?, 'Active', 'Deal', '[]', 1, 1)",
         code);
    return *scalar<std::int64_t>("SELECT id FROM projects WHERE code = ?", code);
  }
  void member(std::int64_t project_id, std::string_view name, std::string_view email, std::string_view role) {
    exec("INSERT INTO project_team_members (project_id, name, email, role_type, created_at, updated_at) "
         "VALUES (?, ?, ?, ?, 1, 2)",
         project_id, name, email, role);
  }
};

TEST_F(RepoPeople, CreateAndFindByExactAddress) {
  core::Person ann{0, "Ann", "Ann@Acme.test", std::nullopt, 10, 11};
  auto id = must(create_person(store(), ann));
  core::Person lower{0, "ann", "ann@acme.test", std::nullopt, 10, 11};
  auto lower_id = must(create_person(store(), lower));
  EXPECT_NE(id, lower_id);
  auto found = must(get_person_by_email(store(), "Ann@Acme.test"));
  ASSERT_TRUE(found);
  ann.id = id;
  EXPECT_EQ(*found, ann);
  EXPECT_FALSE(found->company_id);
  EXPECT_EQ(must(get_person_by_email(store(), "ann@acme.test"))->id, lower_id);
  EXPECT_FALSE(must(get_person_by_email(store(), "nobody@acme.test")));

  auto duplicate = create_person(store(), ann);
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error().kind, StoreErrorKind::Db);
  EXPECT_EQ(count("SELECT COUNT(*) FROM people"), 2);
}

TEST_F(RepoPeople, TeamMembersInByteOrderWithTheirRoles) {
  auto p = project("a");
  member(p, "Bea", "b@x.test", "external");
  member(p, "alf", "a@x.test", " external ");
  member(p, "Cid", "c@x.test", "\"external\"");
  member(p, "Dot", "d@x.test", "External");
  member(p, "Eve", "e@x.test", "\" external\"");
  std::vector<std::pair<std::string, core::TeamRoleType>> got;
  for (const auto& m : must(get_team_members(store(), p))) got.emplace_back(m.name, m.role_type);
  using R = core::TeamRoleType;
  EXPECT_EQ(got, (std::vector<std::pair<std::string, R>>{{"Bea", R::External},
                                                         {"Cid", R::External},
                                                         {"Dot", R::Internal},
                                                         {"Eve", R::Internal},
                                                         {"alf", R::External}}));
}

TEST_F(RepoPeople, TeamEmailMapNormalisesAndSkipsEmpty) {
  auto one = project("one");
  auto two = project("two");
  member(one, "B", "  Bob@X.Test ", "internal");
  member(one, "A", "ann@x.test", "internal");
  member(one, "C", "  ", "internal");
  auto map = must(get_team_member_emails_map(store(), std::vector<std::int64_t>{one, two}));
  EXPECT_EQ(map, (std::map<std::int64_t, std::vector<std::string>>{{one, {"ann@x.test", "bob@x.test"}}}));
  EXPECT_TRUE(must(get_team_member_emails_map(store(), {})).empty());

  // More ids than one statement may carry, with the project asked twice.
  std::vector<std::int64_t> many;
  for (std::int64_t i = 1000; i < 2200; ++i) many.push_back(i);
  many.push_back(one);
  many.push_back(one);
  EXPECT_EQ(must(get_team_member_emails_map(store(), many)), map);
}

TEST_F(RepoPeople, PersonRowDecodingByName) {
  auto decode = [](const Row& row) { return row_to_person_row(row); };
  auto row = must(fetch_optional_row<core::PersonRow>(
      store(),
      "SELECT NULL AS id, NULL AS name, 'a@x.test' AS email, NULL AS display_name, NULL AS title, NULL AS phone, "
      "NULL AS company_id, NULL AS company_name, 1 AS is_external, NULL AS last_seen_at, NULL AS relationship_stage, "
      "3 AS relationship_strength, NULL AS relationship_strength_source, NULL AS priority_level, "
      "NULL AS priority_level_source, NULL AS next_follow_up_at, NULL AS crm_notes, NULL AS crm_updated_at, "
      "NULL AS created_at UNION ALL SELECT 2, 'second', 'b', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
      "NULL, NULL, NULL, NULL, NULL, NULL, 9",
      decode));
  ASSERT_TRUE(row);
  EXPECT_EQ(row->id, 0);
  EXPECT_EQ(row->name, "");
  EXPECT_EQ(row->email, "a@x.test");
  EXPECT_FALSE(row->company_id);
  EXPECT_FALSE(row->company_name);
  EXPECT_EQ(row->is_external, 1);
  EXPECT_EQ(row->relationship_strength, 3);

  auto mismatch = fetch_optional_row<core::PersonRow>(
      store(),
      "SELECT 1 AS id, 'n' AS name, 'e' AS email, NULL AS display_name, NULL AS title, NULL AS phone, "
      "NULL AS company_id, NULL AS company_name, NULL AS is_external, NULL AS last_seen_at, "
      "NULL AS relationship_stage, '3' AS relationship_strength, NULL AS relationship_strength_source, "
      "NULL AS priority_level, NULL AS priority_level_source, NULL AS next_follow_up_at, NULL AS crm_notes, "
      "NULL AS crm_updated_at, 1 AS created_at",
      decode);
  ASSERT_FALSE(mismatch);
  EXPECT_NE(mismatch.error().text().find("relationship_strength"), std::string::npos) << mismatch.error().text();

  auto missing = fetch_optional_row<core::PersonRow>(
      store(),
      "SELECT 1 AS id, 'n' AS name, 'e' AS email, NULL AS display_name, NULL AS title, NULL AS phone, "
      "NULL AS company_id, NULL AS company_name, NULL AS is_external, NULL AS last_seen_at, "
      "NULL AS relationship_stage, NULL AS relationship_strength, NULL AS relationship_strength_source, "
      "NULL AS priority_level, NULL AS priority_level_source, NULL AS next_follow_up_at, NULL AS crm_notes, "
      "1 AS created_at",
      decode);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().db->kind, DbErrorKind::ColumnNotFound);
  EXPECT_NE(missing.error().text().find("crm_updated_at"), std::string::npos);

  EXPECT_FALSE(must(fetch_optional_row<core::PersonRow>(store(), "SELECT 1 WHERE 0", decode)));
}

}  // namespace
}  // namespace parvix::store
