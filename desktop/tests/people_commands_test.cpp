// The people commands through the dispatcher on a real store: the list with
// its four parameters and the manual/automatic sources, the CRM profile, and
// the CRM update with its clamps, clearing and foreign-key refusal.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "workspace_fixture.hpp"

namespace parvix::desktop::workspace_test {
namespace {

using nj = nlohmann::json;
using oj = nlohmann::ordered_json;

class PeopleCommands : public WorkspaceFixture {
 protected:
  std::int64_t company(std::string_view name) {
    exec("INSERT INTO companies (name, domains, type, status, created_at, updated_at) "
         "VALUES (?, '[]', '\"Customer\"', 'active', 1, 1)",
         name);
    return *scalar<std::int64_t>("SELECT max(id) FROM companies");
  }

  std::int64_t person(std::string_view name, std::string_view email, std::optional<std::int64_t> company_id,
                      std::optional<std::int64_t> last_seen_at, std::int64_t created_at) {
    exec("INSERT INTO people (name, email, company_id, last_seen_at, created_at, updated_at) "
         "VALUES (?, ?, ?, ?, ?, ?)",
         name, email, company_id, last_seen_at, created_at, created_at);
    return *scalar<std::int64_t>("SELECT max(id) FROM people");
  }

  std::vector<std::string> names(nj args = nj::object()) {
    auto a = call("list_people", std::move(args));
    EXPECT_TRUE(a.ok) << a.text;
    std::vector<std::string> out;
    if (a.ok)
      for (const auto& p : a.value()) out.push_back(p["name"]);
    return out;
  }

  Answer update(std::int64_t person_id, nj request) {
    return call("update_person_crm", {{"personId", person_id}, {"request", std::move(request)}});
  }

  std::string profile_row(std::int64_t person_id) {
    return scalar<std::string>(
               "SELECT relationship_stage || '|' || coalesce(relationship_strength, 'NULL') || '|' || "
               "coalesce(priority_level, 'NULL') || '|' || coalesce(next_follow_up_at, 'NULL') || '|' || "
               "coalesce(notes, 'NULL') || '|' || created_at || '|' || updated_at "
               "FROM personal_crm_profiles WHERE person_id = ?",
               person_id)
        .value_or("(none)");
  }
};

TEST_F(PeopleCommands, ListOrdersBySeenThenCreatedAndFiltersBySearchAndCompany) {
  auto acme = company("Acme");
  auto globex = company("Globex");
  person("Never Seen Old", "old@acme.com", acme, std::nullopt, 10);
  person("Never Seen New", "new@globex.com", globex, std::nullopt, 20);
  person("Seen Early", "early@acme.com", acme, 100, 30);
  person("Seen Late", "Late@Elsewhere.org", std::nullopt, 200, 5);

  EXPECT_EQ(names(), (std::vector<std::string>{"Seen Late", "Seen Early", "Never Seen New", "Never Seen Old"}));
  EXPECT_EQ(names({{"search", "SEEN E"}}), (std::vector<std::string>{"Seen Early"}));
  EXPECT_EQ(names({{"search", "late@ELSEWHERE"}}), (std::vector<std::string>{"Seen Late"}));
  EXPECT_EQ(names({{"search", "acme.com"}, {"companyId", acme}}),
            (std::vector<std::string>{"Seen Early", "Never Seen Old"}));
  EXPECT_EQ(names({{"search", "acme.com"}, {"companyId", globex}}), std::vector<std::string>{});
  EXPECT_EQ(names({{"companyId", nullptr}, {"search", nullptr}}).size(), 4u);
  EXPECT_EQ(names({{"limit", 2}, {"offset", 1}}), (std::vector<std::string>{"Seen Early", "Never Seen New"}));
  EXPECT_TRUE(names({{"limit", 0}}).empty());
  EXPECT_TRUE(call("list_people", {{"companyId", "1"}}).error().starts_with("invalid args `companyId`"));
  EXPECT_TRUE(call("list_people", {{"offset", -1}}).error().starts_with("invalid args `offset`"));
}

TEST_F(PeopleCommands, ListShowsStoredCrmValuesWithTheirSources) {
  auto acme = company("Acme");
  auto plain = person("Plain", "plain@acme.com", acme, 100, 10);
  auto managed = person("Managed", "managed@acme.com", std::nullopt, 50, 10);
  exec("INSERT INTO personal_crm_profiles (person_id, relationship_stage, relationship_strength, priority_level, "
       "next_follow_up_at, notes, created_at, updated_at) VALUES (?, 'champion', 4, NULL, 900, 'Met twice', 7, 8)",
       managed);
  auto v = oj::parse(call("list_people").text);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].dump(), R"({"id":)" + std::to_string(plain) +
                             R"(,"name":"Plain","email":"plain@acme.com","display_name":null,"title":null,)"
                             R"("phone":null,"company_id":)" +
                             std::to_string(acme) +
                             R"(,"company_name":"Acme","is_external":1,"last_seen_at":100,)"
                             R"("relationship_stage":null,"relationship_strength":null,)"
                             R"("relationship_strength_source":"auto","priority_level":null,)"
                             R"("priority_level_source":"auto","next_follow_up_at":null,"crm_notes":null,)"
                             R"("crm_updated_at":null,"created_at":10})");
  EXPECT_EQ(v[1]["id"], managed);
  EXPECT_EQ(v[1]["relationship_stage"], "champion");
  EXPECT_EQ(v[1]["relationship_strength"], 4);
  EXPECT_EQ(v[1]["relationship_strength_source"], "manual");
  EXPECT_TRUE(v[1]["priority_level"].is_null());  // the list computes no automatic values
  EXPECT_EQ(v[1]["priority_level_source"], "auto");
  EXPECT_EQ(v[1]["crm_notes"], "Met twice");
  EXPECT_EQ(v[1]["crm_updated_at"], 8);
}

TEST_F(PeopleCommands, UpdateClampsStrengthAndPriority) {
  auto id = person("Ann", "ann@acme.com", std::nullopt, std::nullopt, 1);
  struct Case {
    std::int64_t sent_strength, stored_strength, sent_priority, stored_priority;
  };
  const Case cases[] = {{9, 5, 7, 3}, {0, 1, 0, 1}, {-3, 1, -3, 1}, {3, 3, 2, 2}, {5, 5, 1, 1}};
  for (const auto& c : cases) {
    auto a = update(id, {{"relationship_stage", "active"},
                         {"relationship_strength", c.sent_strength},
                         {"priority_level", c.sent_priority}});
    ASSERT_TRUE(a.ok) << a.text;
    EXPECT_EQ(scalar<std::int64_t>("SELECT relationship_strength FROM personal_crm_profiles"), c.stored_strength);
    EXPECT_EQ(scalar<std::int64_t>("SELECT priority_level FROM personal_crm_profiles"), c.stored_priority);
    EXPECT_EQ(a.value()["relationship_strength"], c.stored_strength);
    EXPECT_EQ(a.value()["priority_level_source"], "manual");
  }
}

TEST_F(PeopleCommands, ASecondUpdateReplacesEveryFieldAndKeepsCreatedAt) {
  auto id = person("Ann", "ann@acme.com", std::nullopt, std::nullopt, 1);
  auto first = now();
  auto a = update(id, {{"relationship_stage", "champion"},
                       {"relationship_strength", 4},
                       {"priority_level", 3},
                       {"next_follow_up_at", 5'000},
                       {"notes", "Prefers calls"},
                       {"unknown_key", true}});
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(profile_row(id), "champion|4|3|5000|Prefers calls|" + std::to_string(first) + "|" + std::to_string(first));
  EXPECT_EQ(a.value()["crm_notes"], "Prefers calls");

  clock_.advance(std::chrono::seconds(90));
  a = update(id, {{"relationship_stage", ""}});
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(profile_row(id), "|NULL|NULL|NULL|NULL|" + std::to_string(first) + "|" + std::to_string(now()));
  auto p = a.value();
  EXPECT_EQ(p["relationship_stage"], "");
  EXPECT_EQ(p["relationship_strength_source"], "auto");
  EXPECT_EQ(p["priority_level_source"], "auto");
  // The answer carries the automatic values the profile computes.
  ASSERT_TRUE(p["relationship_strength"].is_number_integer());
  EXPECT_GE(p["relationship_strength"].get<int>(), 1);
  EXPECT_LE(p["relationship_strength"].get<int>(), 5);
  ASSERT_TRUE(p["priority_level"].is_number_integer());
  EXPECT_GE(p["priority_level"].get<int>(), 1);
  EXPECT_LE(p["priority_level"].get<int>(), 3);
  EXPECT_EQ(p["crm_updated_at"], now());
}

TEST_F(PeopleCommands, InvalidRequestsAndUnknownPeopleWriteNothing) {
  auto id = person("Ann", "ann@acme.com", std::nullopt, std::nullopt, 1);
  const nj bad_requests[] = {
      nj::object(),
      {{"relationship_stage", nullptr}},
      {{"relationship_stage", "active"}, {"relationship_strength", 2.5}},
      {{"relationship_stage", "active"}, {"priority_level", "high"}},
      {{"relationship_stage", 3}},
  };
  for (const auto& r : bad_requests)
    EXPECT_TRUE(update(id, r).error().starts_with("invalid args `request`")) << r;
  auto twice = call_text("update_person_crm",
                         R"({"personId":)" + std::to_string(id) +
                             R"(,"request":{"relationship_stage":"a","relationship_stage":"b"}})");
  EXPECT_NE(twice.text.find("duplicate field `relationship_stage`"), std::string::npos) << twice.text;

  EXPECT_EQ(update(999, {{"relationship_stage", "active"}}).error(),
            "Failed to update person CRM profile: Database error: FOREIGN KEY constraint failed");
  EXPECT_EQ(count("SELECT COUNT(*) FROM personal_crm_profiles"), 0);
}

TEST_F(PeopleCommands, ProfileOfAPersonWithTheirTouches) {
  EXPECT_EQ(call("get_person_crm_profile", {{"personId", 42}}).error(), "Person not found: 42");

  auto id = person("Ann", "ann@acme.com", std::nullopt, std::nullopt, 1);
  auto in = email("in-1", "incoming", "ANN@acme.com");
  auto out = email("out-1", "outgoing", "me@mine.com");
  exec("INSERT INTO email_recipients (email_id, recipient_type, email) VALUES (?, 'to', 'ann@acme.com')", out);
  exec("UPDATE emails SET received_at = 300 WHERE id = ?", out);
  email("in-2", "incoming", "bob@acme.com");

  auto a = call("get_person_crm_profile", {{"personId", id}});
  ASSERT_TRUE(a.ok) << a.text;
  auto v = oj::parse(a.text);
  std::vector<std::string> keys;
  for (const auto& [k, _] : v.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"person", "summary", "touchpoints", "associated_projects", "alerts",
                                            "availability", "availability_14d", "assigned_workload"}));
  EXPECT_EQ(v["person"]["email"], "ann@acme.com");
  EXPECT_EQ(v["summary"].dump(),
            R"({"total_touchpoints":2,"inbound_touchpoints":1,"outbound_touchpoints":1,"last_touch_at":300})");
  ASSERT_EQ(v["touchpoints"].size(), 2u);
  EXPECT_EQ(v["touchpoints"][0]["email_id"], out);
  EXPECT_EQ(v["touchpoints"][1]["email_id"], in);

  // The limit bounds the touchpoints only; the summary still counts them all.
  v = oj::parse(call("get_person_crm_profile", {{"personId", id}, {"limit", 0}}).text);
  EXPECT_TRUE(v["touchpoints"].empty());
  EXPECT_EQ(v["summary"]["total_touchpoints"], 2);
  v = oj::parse(call("get_person_crm_profile", {{"personId", id}, {"limit", 1}}).text);
  EXPECT_EQ(v["touchpoints"].size(), 1u);
  EXPECT_TRUE(call("get_person_crm_profile", {{"personId", id}, {"limit", -1}})
                  .error()
                  .starts_with("invalid args `limit`"));
}

}  // namespace
}  // namespace parvix::desktop::workspace_test
