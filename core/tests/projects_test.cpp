#include "parvix/core/projects.hpp"

#include <gtest/gtest.h>

namespace parvix::core {
namespace {

Project sample_project() {
  Project p;
  p.id = 7;
  p.name = "Acme renewal";
  p.description = "Second year";
  p.code = "ACME-2";
  p.start_date = 1'700'000'000;
  p.status = ProjectStatus::Paused;
  p.project_type = ProjectType::make_other("Grant application");
  p.aliases = {"Acme", "Renewal \u00e9"};
  p.user_instructions = "Be brief.";
  p.created_at = 1;
  p.updated_at = 2;
  return p;
}

json::Value parsed(std::string_view text) { return json::parse(text)->root; }

TEST(Projects, ProjectJsonForm) {
  const Project p = sample_project();
  const std::string text = json::to_compact(p);
  EXPECT_EQ(text,
            R"({"id":7,"name":"Acme renewal","description":"Second year","short_name":null,"code":"ACME-2",)"
            R"("start_date":1700000000,"end_date":null,"status":"Paused",)"
            R"("project_type":{"Other":"Grant application"},"project_subtype":null,"company_id":null,)"
            R"("aliases":["Acme","Renewal é"],"external_source":null,"user_instructions":"Be brief.",)"
            R"("created_at":1,"updated_at":2})");
  auto back = json::from_text<Project>(text);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, p);

  // Every plain kind round-trips as its bare word.
  for (auto kind : {ProjectType::Kind::Deal, ProjectType::Kind::Matter, ProjectType::Kind::IT,
                    ProjectType::Kind::Opportunity, ProjectType::Kind::Project}) {
    Project q = p;
    q.project_type = ProjectType::plain(kind);
    auto r = json::from_text<Project>(json::to_compact(q));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->project_type, q.project_type);
  }
}

TEST(Projects, ProjectReadingRules) {
  const std::string base = R"("id":1,"name":"n","code":"","created_at":1,"updated_at":1)";
  // `fields` adds status, project_type and aliases (or leaves them out) after the base keys.
  auto read = [&](std::string fields, json::Source src = json::Source::Text) {
    std::string text = "{" + base + fields + "}";
    return src == json::Source::Text ? json::from_text<Project>(text)
                                     : json::read_value<Project>(parsed(text), json::Source::Parsed);
  };
  const std::string plain = R"(,"status":"Active","project_type":"Deal")";
  auto ok = read(plain + R"(,"aliases":[],"company_id":null,"unknown":{"x":1})");
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_TRUE(ok->aliases.empty());
  EXPECT_FALSE(ok->company_id);
  EXPECT_FALSE(ok->description);

  struct Bad {
    std::string fields;
    std::string message;
  };
  const Bad bad[] = {
      {plain, "missing field `aliases`"},
      {plain + R"(,"aliases":[],"id":2)", "duplicate field `id`"},
      {R"(,"aliases":[],"status":"active","project_type":"Deal")", "unknown variant `active`"},
      {R"(,"aliases":[],"status":"Active","project_type":"it")", "unknown variant `it`"},
      {R"(,"aliases":[],"status":"Active","project_type":"Other")", "expected newtype variant"},
      {R"(,"aliases":[],"status":"Active","project_type":{"Other":null})", "expected a string"},
      {R"(,"aliases":[],"status":"Active","project_type":{"Other":"x","Deal":null})", "single key"},
      {plain + R"(,"aliases":[],"start_date":1.5)", "expected i64"},
      {R"(,"aliases":[],"status":"Active")", "missing field `project_type`"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.fields);
    auto r = read(b.fields);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find(b.message), std::string::npos) << r.error().message;
  }

  // A command argument may name a plain kind as {"word": null}; stored text may not.
  const std::string unit_objects = R"(,"aliases":[],"project_type":{"Matter":null},"status":{"Completed":null})";
  auto arg = read(unit_objects, json::Source::Parsed);
  ASSERT_TRUE(arg) << arg.error().message;
  EXPECT_EQ(arg->project_type, ProjectType::plain(ProjectType::Kind::Matter));
  EXPECT_EQ(arg->status, ProjectStatus::Completed);
  EXPECT_FALSE(read(unit_objects));
  EXPECT_FALSE(read(R"(,"aliases":[],"status":"Active","project_type":{"Matter":1})", json::Source::Parsed));
  EXPECT_TRUE(read(R"(,"aliases":[],"status":"Active","project_type":{"Other":"Grant"})"));
}

TEST(Projects, CompanyJsonForm) {
  Company c;
  c.id = 3;
  c.name = "Acme";
  c.domains = {"acme.com"};
  c.type = CompanyType::plain(CompanyType::Kind::Vendor);
  c.status = "active";
  c.created_at = 5;
  c.updated_at = 6;
  EXPECT_EQ(json::to_compact(c),
            R"({"id":3,"name":"Acme","description":null,"domains":["acme.com"],"type":"Vendor","status":"active",)"
            R"("external_source":null,"created_at":5,"updated_at":6})");
  c.type = CompanyType::make_other("Partner");
  auto back = json::from_text<Company>(json::to_compact(c));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, c);

  auto lower = json::read_value<Company>(
      parsed(R"({"id":1,"name":"a","domains":[],"type":"customer","status":"x","created_at":1,"updated_at":1})"));
  ASSERT_FALSE(lower);
  EXPECT_NE(lower.error().message.find("unknown variant `customer`"), std::string::npos);
  EXPECT_FALSE(json::read_value<Company>(parsed(R"({"id":1,"name":"a","type":"Customer","status":"x","created_at":1,"updated_at":1})")));
}

TEST(Projects, TeamMemberJsonForm) {
  ProjectTeamMember m{4, 7, "Ann", "ann@x.com", TeamRoleType::External, 10, 11};
  const std::string text = json::to_compact(m);
  EXPECT_EQ(text,
            R"({"id":4,"project_id":7,"name":"Ann","email":"ann@x.com","role_type":"external","created_at":10,"updated_at":11})");
  EXPECT_EQ(json::from_text<ProjectTeamMember>(text), m);
  EXPECT_FALSE(json::from_text<ProjectTeamMember>(
      R"({"id":4,"project_id":7,"name":"Ann","email":"a","role_type":"External","created_at":1,"updated_at":1})"));
}

TEST(Projects, StatusColumn) {
  for (auto s : {ProjectStatus::Active, ProjectStatus::Paused, ProjectStatus::Completed, ProjectStatus::Archived})
    EXPECT_EQ(project_status_from_column(project_status_column(s)), s);
  EXPECT_EQ(project_status_column(ProjectStatus::Completed), "Completed");
  const std::pair<const char*, ProjectStatus> cases[] = {
      {"active", ProjectStatus::Active},     {"\"Archived\"", ProjectStatus::Archived},
      {" completed\n", ProjectStatus::Completed}, {"paused", ProjectStatus::Paused},
      {"PAUSED", ProjectStatus::Active},     {"on hold", ProjectStatus::Active},
      {"", ProjectStatus::Active},           {"\"archived\"", ProjectStatus::Active},
      {"{\"Completed\":null}", ProjectStatus::Completed},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(project_status_from_column(text), want) << text;
}

TEST(Projects, TypeColumn) {
  const auto other = ProjectType::make_other("Audit \"2025\"");
  EXPECT_EQ(project_type_column(other), R"({"Other":"Audit \"2025\""})");
  EXPECT_EQ(project_type_from_column(project_type_column(other)), other);
  EXPECT_EQ(project_type_column(ProjectType::plain(ProjectType::Kind::IT)), "IT");
  using K = ProjectType::Kind;
  const std::pair<const char*, K> cases[] = {
      {"IT", K::IT},        {" it ", K::IT},      {"\"Deal\"", K::Deal},     {"opportunity", K::Opportunity},
      {"Matter", K::Matter}, {"iT", K::Project},  {"Other", K::Project},     {"{\"Deal\":null}", K::Deal},
      {"", K::Project},     {"Campaign", K::Project},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(project_type_from_column(text), ProjectType::plain(want)) << text;
}

TEST(Projects, CompanyTypeAndListColumns) {
  EXPECT_EQ(company_type_column(CompanyType::plain(CompanyType::Kind::Department)), "\"Department\"");
  EXPECT_EQ(company_type_from_column("\"Internal\""), CompanyType::plain(CompanyType::Kind::Internal));
  EXPECT_EQ(company_type_from_column(R"({"Other":"Reseller"})"), CompanyType::make_other("Reseller"));
  EXPECT_EQ(company_type_from_column(R"({"Customer":null})"), CompanyType::plain(CompanyType::Kind::Customer));
  for (const char* bad : {"Customer", "\"customer\"", "", "null", R"({"Customer":1})"})
    EXPECT_EQ(company_type_from_column(bad), CompanyType::make_other("unknown")) << bad;

  const std::vector<std::string> domains = {"acme.com", "acme.co.uk"};
  EXPECT_EQ(string_list_column(domains), R"(["acme.com","acme.co.uk"])");
  EXPECT_EQ(string_list_from_column(string_list_column(domains)), domains);
  EXPECT_EQ(string_list_column({}), "[]");
  for (const char* bad : {"", "acme.com", "[1]", R"({"a":"b"})", "[\"a\""})
    EXPECT_TRUE(string_list_from_column(bad).empty()) << bad;
}

TEST(Projects, TeamRoleColumn) {
  EXPECT_EQ(team_role_column(TeamRoleType::External), "external");
  EXPECT_EQ(team_role_column(TeamRoleType::Internal), "internal");
  const std::pair<const char*, TeamRoleType> cases[] = {
      {"external", TeamRoleType::External},    {"  external\t", TeamRoleType::External},
      {"\"external\"", TeamRoleType::External}, {"External", TeamRoleType::Internal},
      {"\" external\"", TeamRoleType::Internal}, {"", TeamRoleType::Internal},
      {"member", TeamRoleType::Internal},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(team_role_from_column(text), want) << text;
}

}  // namespace
}  // namespace parvix::core
