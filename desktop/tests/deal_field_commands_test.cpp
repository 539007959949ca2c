// The manual deal field commands through the dispatcher on a real store: the
// status a stage stands for, the probability limits, the one manual record per
// project replaced in place, the refusal for deals a CRM feeds, and the
// "deal-intel:updated" event.
#include <chrono>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "workspace_fixture.hpp"

namespace parvix::desktop::workspace_test {
namespace {

using nj = nlohmann::json;
using oj = nlohmann::ordered_json;

class DealFieldCommands : public WorkspaceFixture {
 protected:
  Answer save(std::int64_t project_id, nj fields) {
    return call("set_manual_deal_fields", {{"projectId", project_id}, {"fields", std::move(fields)}});
  }

  void crm_record(std::int64_t project_id, std::string_view system, std::string_view object,
                  std::optional<std::int64_t> modified, std::int64_t seen, std::string_view stage = "Proposal") {
    exec("INSERT INTO external_records (source_system, source_object, source_id, display_name, stage, status, "
         "amount, mapped_project_id, source_last_modified_at, last_seen_at, created_at, updated_at) "
         "VALUES (?, ?, ?, 'CRM deal', ?, 'open', 5000, ?, ?, ?, 1, 1)",
         system, object, fmt::format("{}-{}-{}", system, project_id, seen), stage, project_id, modified, seen);
  }

  // Every column of every external record, to show that nothing changed.
  std::string records_table() {
    return scalar<std::string>(
               "SELECT group_concat(id || '|' || source_system || '|' || source_id || '|' || "
               "coalesce(stage, 'NULL') || '|' || coalesce(status, 'NULL') || '|' || coalesce(amount, 'NULL') || "
               "'|' || updated_at, char(10)) FROM (SELECT * FROM external_records ORDER BY id)")
        .value_or("");
  }

  std::string stored_status(std::int64_t project_id) {
    return scalar<std::string>("SELECT status FROM external_records WHERE source_system = 'manual' AND source_id = ?",
                               std::to_string(project_id))
        .value_or("(none)");
  }
};

TEST_F(DealFieldCommands, StatusFollowsTheStageUnlessGiven) {
  auto p = project("Acme renewal");
  struct Case {
    nj fields;
    const char* status;
  };
  const Case cases[] = {
      {{{"stage", "closed_won"}}, "closed_won"},
      {{{"stage", "CLOSED WON"}}, "closed_won"},
      {{{"stage", "Closed Won"}}, "closed_won"},
      {{{"stage", "closed_lost"}}, "closed_lost"},
      {{{"stage", "closed"}}, "closed_lost"},
      {{{"stage", "Closed \u2013 not won"}}, "closed_lost"},  // not a won deal
      {{{"stage", "Closed-Not-Won"}}, "closed_lost"},
      {{{"stage", "closed_not_won"}}, "closed_lost"},
      {{{"stage", "Closed won, then lost"}}, "closed_lost"},
      {{{"stage", "won"}}, "active"},
      {{{"stage", "negotiation"}}, "active"},
      {{{"stage", ""}}, "active"},
      {nj::object(), "active"},
      {{{"stage", nullptr}, {"status", nullptr}}, "active"},
      {{{"stage", "closed_won"}, {"status", "open"}}, "open"},
      {{{"stage", "closed_won"}, {"status", ""}}, ""},
  };
  for (const auto& c : cases) {
    auto a = save(p, c.fields);
    ASSERT_TRUE(a.ok) << a.text;
    EXPECT_EQ(stored_status(p), c.status) << c.fields;
    EXPECT_EQ(a.value()["status"], std::string(c.status)) << c.fields;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM external_records"), 1);
}

TEST_F(DealFieldCommands, ProbabilityIsHeldWithinZeroToHundred) {
  auto p = project("Acme renewal");
  struct Case {
    nj sent;
    nj stored;
  };
  const Case cases[] = {{150, 100.0}, {-5, 0.0}, {42.5, 42.5}, {100, 100.0}, {nullptr, nullptr}};
  for (const auto& c : cases) {
    auto a = save(p, {{"probability", c.sent}});
    ASSERT_TRUE(a.ok) << a.text;
    EXPECT_EQ(a.value()["probability"], c.stored) << c.sent;
  }
}

TEST_F(DealFieldCommands, FirstSaveCreatesTheManualRecordAndLaterSavesReplaceIt) {
  auto p = project("Acme renewal");
  auto first = now();
  auto a = save(p, {{"source_system", "hubspot"},
                    {"stage", "Closed Won"},
                    {"amount", 125000},
                    {"close_date", 1'800'000'000},
                    {"owner_name", "Dana"},
                    {"probability", 150},
                    {"forecast_category", "Commit"},
                    {"deal_type", "Renewal"},
                    {"next_step", "Send order form"},
                    {"source_last_modified_at", 5}});
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(oj::parse(a.text).dump(),
            R"({"source_system":"manual","stage":"Closed Won","status":"closed_won","amount":125000.0,)"
            R"("close_date":1800000000,"owner_name":"Dana","probability":100.0,"forecast_category":"Commit",)"
            R"("deal_type":"Renewal","next_step":"Send order form","source_last_modified_at":)" +
                std::to_string(first) + "}");
  EXPECT_EQ(scalar<std::string>(
                "SELECT source_object || '|' || source_id || '|' || display_name || '|' || mapped_project_id || '|' "
                "|| coalesce(owner_id, 'NULL') || '|' || coalesce(raw_json, 'NULL') || '|' || last_seen_at || '|' || "
                "created_at || '|' || updated_at FROM external_records WHERE source_system = 'manual'"),
            "deal|" + std::to_string(p) + "|Acme renewal|" + std::to_string(p) + "|NULL|NULL|" +
                std::to_string(first) + "|" + std::to_string(first) + "|" + std::to_string(first));
  auto events = events_named("deal-intel:updated");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload_json, std::to_string(p));

  // Saving only the amount clears every other figure; the row stays the same row.
  auto row_id = *scalar<std::int64_t>("SELECT id FROM external_records");
  clock_.advance(std::chrono::seconds(60));
  a = save(p, {{"amount", 99.5}});
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(oj::parse(a.text).dump(),
            R"({"source_system":"manual","stage":null,"status":"active","amount":99.5,"close_date":null,)"
            R"("owner_name":null,"probability":null,"forecast_category":null,"deal_type":null,"next_step":null,)"
            R"("source_last_modified_at":)" +
                std::to_string(now()) + "}");
  EXPECT_EQ(count("SELECT COUNT(*) FROM external_records"), 1);
  EXPECT_EQ(scalar<std::int64_t>("SELECT id FROM external_records"), row_id);
  EXPECT_EQ(scalar<std::int64_t>("SELECT created_at FROM external_records"), first);
  EXPECT_EQ(scalar<std::int64_t>("SELECT updated_at FROM external_records"), now());
  EXPECT_EQ(events_named("deal-intel:updated").size(), 2u);
  EXPECT_EQ(call("get_deal_crm_fields", {{"projectId", p}}).text, a.text);
}

TEST_F(DealFieldCommands, ADealFedByACrmIsEditedThere) {
  auto p = project("Acme renewal");
  ASSERT_TRUE(save(p, {{"stage", "Proposal"}}).ok);
  // A CRM deal newer than the manual record now stands for the project.
  crm_record(p, "salesforce", "opportunity", now() + 10, 1);
  auto before = records_table();
  auto a = save(p, {{"stage", "Closed Won"}});
  EXPECT_EQ(a.error(), "This deal is synced from your CRM; edit amount, stage and close date there.");
  EXPECT_EQ(records_table(), before);
  EXPECT_EQ(events_named("deal-intel:updated").size(), 1u);
  EXPECT_EQ(call("get_deal_crm_fields", {{"projectId", p}}).value()["source_system"], "salesforce");

  // A CRM record older than the manual one does not stand for the project
  // (its last-seen time counts when it has no modification time)…
  auto q = project("Globex pilot");
  ASSERT_TRUE(save(q, {{"stage", "Proposal"}}).ok);
  crm_record(q, "hubspot", "deal", std::nullopt, now() - 100);
  a = save(q, {{"stage", "negotiation"}});
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.value()["source_system"], "manual");
  // … but when it is the only deal record, it does.
  auto r = project("Initech");
  crm_record(r, "hubspot", "deal", std::nullopt, now() - 100);
  EXPECT_FALSE(save(r, {{"amount", 1}}).ok);

  // Records of other objects or of other projects are not deal records.
  auto s = project("Umbrella");
  crm_record(s, "salesforce", "account", now() + 10, 2);
  EXPECT_TRUE(save(s, {{"amount", 1}}).ok);
}

TEST_F(DealFieldCommands, UnknownProjectsAndProjectsWithoutRecords) {
  EXPECT_EQ(save(9, {{"amount", 1}}).error(), "Project 9 not found");
  EXPECT_EQ(count("SELECT COUNT(*) FROM external_records"), 0);
  EXPECT_TRUE(events_named("deal-intel:updated").empty());

  auto p = project("Acme renewal");
  EXPECT_EQ(call("get_deal_crm_fields", {{"projectId", p}}).text, "null");
  EXPECT_EQ(call("get_deal_crm_fields", {{"projectId", 12345}}).text, "null");

  for (const nj& fields : {nj{{"amount", "lots"}}, nj{{"close_date", 1.5}}, nj{{"stage", 3}}, nj("x")})
    EXPECT_TRUE(save(p, fields).error().starts_with("invalid args `fields`")) << fields;
  EXPECT_TRUE(call("set_manual_deal_fields", {{"projectId", p}}).error().starts_with("invalid args"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM external_records"), 0);
}

}  // namespace
}  // namespace parvix::desktop::workspace_test
