// Connector configurations, schedules, sync state, sync runs and connector counts.
#include <gtest/gtest.h>

#include "parvix/store/repo_connectors.hpp"
#include "parvix/testing/log_capture.hpp"
#include "repo_test_support.hpp"

namespace parvix::store {
namespace {

using repo_test::must;
using repo_test::must_ok;
using repo_test::StoreFixture;

class RepoConnectors : public StoreFixture {
 protected:
  ConnectorConfig config(std::string id, AuthKind kind, std::int64_t created) {
    ConnectorConfig c;
    c.connector_id = std::move(id);
    c.is_enabled = true;
    c.auth_kind = kind;
    c.config_json = R"({"objects":["deal"]})";
    c.schedule_json = R"({"enabled":true,"frequency_minutes":360})";
    c.created_at = created;
    c.updated_at = created;
    return c;
  }
  std::optional<std::string> stored_auth_kind(std::string_view id) {
    return scalar<std::string>("SELECT auth_kind FROM connector_configs WHERE connector_id = ?", id);
  }
};

TEST(SyncScheduleReading, Table) {
  struct Case {
    const char* text;
    std::optional<SyncSchedule> expected;
  };
  const Case cases[] = {
      {"{}", SyncSchedule{true, 360}},
      {R"({"frequency_hours":6})", SyncSchedule{true, 360}},
      {R"({"frequency_minutes":15,"frequency_hours":6})", SyncSchedule{true, 15}},
      {R"({"frequency_minutes":null,"frequency_hours":null,"enabled":null})", std::nullopt},
      {R"({"frequency_minutes":null,"frequency_hours":2})", SyncSchedule{true, 120}},
      {R"({"enabled":false,"frequency_hours":100000000})", SyncSchedule{false, 4294967295u}},
      {R"({"enabled":true,"frequency_minutes":360,"other":[1]})", SyncSchedule{true, 360}},
      {R"({"frequency_minutes":5,"frequency_minutes":6})", std::nullopt},
      {R"({"enabled":true,"enabled":true})", std::nullopt},
      {R"({"frequency_minutes":-5})", std::nullopt},
      {R"({"frequency_minutes":1.5})", std::nullopt},
      {R"({"frequency_hours":"6"})", std::nullopt},
      {R"({"enabled":"yes"})", std::nullopt},
      {"[true,5]", std::nullopt},
      {"{} x", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = read_sync_schedule(c.text);
    if (c.expected) {
      ASSERT_TRUE(got) << c.text << ": " << got.error().text();
      EXPECT_EQ(*got, *c.expected) << c.text;
    } else {
      EXPECT_FALSE(got) << c.text;
    }
  }
  EXPECT_EQ(core::json::to_compact(SyncSchedule{}), R"({"enabled":true,"frequency_minutes":360})");
}

TEST_F(RepoConnectors, AuthKindIsStoredByNameAndReadLeniently) {
  must_ok(save_connector_config(store(), config("salesforce", AuthKind::OAuth, 10)));
  must_ok(save_connector_config(store(), config("hubspot", AuthKind::ApiKey, 10)));
  EXPECT_EQ(stored_auth_kind("salesforce"), "OAuth");
  EXPECT_EQ(stored_auth_kind("hubspot"), "ApiKey");
  EXPECT_EQ(must(get_connector_config(store(), "salesforce"))->auth_kind, AuthKind::OAuth);
  EXPECT_EQ(must(get_connector_config(store(), "hubspot"))->auth_kind, AuthKind::ApiKey);

  const std::pair<const char*, AuthKind> stored[] = {
      {"oauth", AuthKind::OAuth}, {"OAUTH", AuthKind::OAuth}, {"Api_Key", AuthKind::ApiKey},
      {"o-auth", AuthKind::ApiKey}, {" oauth", AuthKind::ApiKey}, {"", AuthKind::ApiKey}};
  for (const auto& [word, kind] : stored) {
    exec("UPDATE connector_configs SET auth_kind = ? WHERE connector_id = 'salesforce'", word);
    EXPECT_EQ(must(get_connector_config(store(), "salesforce"))->auth_kind, kind) << word;
  }
  EXPECT_EQ(auth_kind_from_str("ApiKey").error(), "Unknown auth kind: ApiKey");
  EXPECT_EQ(auth_kind_from_str("API_KEY").value(), AuthKind::ApiKey);
}

TEST_F(RepoConnectors, SaveKeepsCreatedAtAndClearsAbsentTexts) {
  must_ok(save_connector_config(store(), config("clio", AuthKind::OAuth, 100)));
  auto later = config("clio", AuthKind::ApiKey, 500);
  later.is_enabled = false;
  later.schedule_json.reset();
  later.updated_at = 600;
  must_ok(save_connector_config(store(), later));
  auto got = must(get_connector_config(store(), "clio"));
  ASSERT_TRUE(got);
  later.created_at = 100;
  EXPECT_EQ(*got, later);
  EXPECT_EQ(count("SELECT COUNT(*) FROM connector_configs WHERE connector_id = 'clio' AND schedule_json IS NULL"), 1);
  EXPECT_EQ(core::json::to_compact(*got),
            R"({"connector_id":"clio","is_enabled":false,"auth_kind":"ApiKey","config_json":"{\"objects\":[\"deal\"]}",)"
            R"("schedule_json":null,"created_at":100,"updated_at":600})");

  must_ok(delete_connector_config(store(), "clio"));
  must_ok(delete_connector_config(store(), "clio"));
  EXPECT_FALSE(must(get_connector_config(store(), "clio")));
}

// The seeded meeting connector lists like any other; a row that cannot be read
// is left out with a warning instead of failing the whole listing.
TEST_F(RepoConnectors, ListingSkipsUnreadableRows) {
  must_ok(save_connector_config(store(), config("salesforce", AuthKind::OAuth, 10)));
  must_ok(save_connector_config(store(), config("hubspot", AuthKind::OAuth, 10)));
  exec("UPDATE connector_configs SET is_enabled = 'yes' WHERE connector_id = 'hubspot'");

  testing::LogCapture logs;
  auto all = must(list_connector_configs(store()));
  std::vector<std::string> ids;
  for (const auto& c : all) ids.push_back(c.connector_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"gong", "salesforce"}));
  EXPECT_TRUE(logs.contains(spdlog::level::warn, "connector_id=hubspot"));

  const auto& gong = all.front();
  EXPECT_EQ(gong.auth_kind, AuthKind::ApiKey);
  ASSERT_TRUE(gong.schedule_json);
  EXPECT_EQ(read_sync_schedule(*gong.schedule_json).value(), (SyncSchedule{true, 360}));
}

TEST_F(RepoConnectors, SyncStateIsReplacedWholeAndNeedsAConfiguration) {
  ConnectorSyncState s{"salesforce", 1, 2, R"({"object_cursors":{}})", "boom", 3, 4};
  EXPECT_FALSE(save_connector_sync_state(store(), s));  // no configuration row yet
  must_ok(save_connector_config(store(), config("salesforce", AuthKind::OAuth, 10)));
  must_ok(save_connector_sync_state(store(), s));
  EXPECT_EQ(must(get_connector_sync_state(store(), "salesforce")), s);

  ConnectorSyncState cleared{"salesforce", 1, 5, std::nullopt, std::nullopt, std::nullopt, 6};
  must_ok(save_connector_sync_state(store(), cleared));
  EXPECT_EQ(must(get_connector_sync_state(store(), "salesforce")), cleared);
  EXPECT_FALSE(must(get_connector_sync_state(store(), "hubspot")));
  EXPECT_FALSE(delete_connector_config(store(), "salesforce"));  // its sync state still refers to it
}

TEST_F(RepoConnectors, RunsOpenAndCloseWithTheirDuration) {
  clock_.set_unix_seconds(100);
  auto id = must(start_sync_run(store(), "salesforce", "manual"));
  auto same_second = must(start_sync_run(store(), "salesforce", "manual_force"));
  SyncRunFinish failed;
  failed.status = "failed";
  failed.error_message = "boom";
  must_ok(finish_sync_run(store(), same_second, failed));
  clock_.set_unix_seconds(102);
  SyncRunFinish f{"success", 5, 6, 1, 2, 3, 4, 7, true, {"a", "b\"c"}, std::nullopt, R"({"retagged":1})"};
  must_ok(finish_sync_run(store(), id, f));
  must_ok(finish_sync_run(store(), 9999, f));  // no such run: nothing changes

  auto runs = must(list_sync_runs(store(), "salesforce", 10, 0));
  ASSERT_EQ(runs.size(), 2u);
  const auto& run = runs[1].id == id ? runs[1] : runs[0];
  const auto& quick = runs[1].id == id ? runs[0] : runs[1];
  SyncRun expected{id, "salesforce", "manual", "success", 100, 102, 2000, 5, 6, 1, 2, 3, 4, 7, true,
                   R"(["a","b\"c"])", std::nullopt, R"({"retagged":1})"};
  EXPECT_EQ(run, expected);
  EXPECT_EQ(quick.duration_ms, 0);
  EXPECT_EQ(quick.warnings_json, std::nullopt);  // an empty warning list is NULL, not "[]"
  EXPECT_EQ(quick.status, "failed");
  EXPECT_EQ(core::json::to_compact(expected),
            R"({"id":)" + std::to_string(id) +
                R"(,"connector_id":"salesforce","trigger_source":"manual","status":"success","started_at":100,)"
                R"("completed_at":102,"duration_ms":2000,"records_imported":5,"records_processed":6,)"
                R"("records_skipped":1,"records_failed":2,"outbound_created":3,"outbound_updated":4,)"
                R"("outbound_failed":7,"is_delta":true,"warnings_json":"[\"a\",\"b\\\"c\"]","error_message":null,)"
                R"("pass_breakdown_json":"{\"retagged\":1}"})");
}

TEST_F(RepoConnectors, ClockBeforeTheEpochCountsAsZero) {
  clock_.set_unix_seconds(-50);
  auto id = must(start_sync_run(store(), "gong", "scheduled"));
  EXPECT_EQ(scalar<std::int64_t>("SELECT started_at FROM sync_runs WHERE id = ?", id), 0);
}

TEST_F(RepoConnectors, RunsArePagedPerConnectorNewestFirst) {
  for (int i = 1; i <= 45; ++i) {
    clock_.set_unix_seconds(1000 + i);
    must(start_sync_run(store(), "salesforce", "scheduled"));
    must(start_sync_run(store(), "hubspot", "scheduled"));
  }
  auto page = must(list_sync_runs(store(), "salesforce", 20, 20));
  ASSERT_EQ(page.size(), 20u);
  for (std::size_t i = 0; i < page.size(); ++i) {
    EXPECT_EQ(page[i].connector_id, "salesforce");
    EXPECT_EQ(page[i].started_at, 1000 + 45 - 20 - static_cast<std::int64_t>(i));  // 21st newest first
    EXPECT_EQ(page[i].completed_at, std::nullopt);
  }
  EXPECT_EQ(must(list_sync_runs(store(), "salesforce", 20, 40)).size(), 5u);
}

class ConnectorCounts : public RepoConnectors {
 protected:
  void record(std::string_view system, std::string_view object, std::string_view id, bool mapped_project = false,
              bool mapped_company = false) {
    exec("INSERT INTO external_records (source_system, source_object, source_id, mapped_project_id, "
         "mapped_company_id, last_seen_at, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 1, 1, 1)",
         system, object, id, mapped_project ? std::optional<std::int64_t>(project_) : std::nullopt,
         mapped_company ? std::optional<std::int64_t>(company_) : std::nullopt);
  }
  std::int64_t mail(std::string_view kind, std::optional<std::string> source) {
    exec("INSERT INTO emails (source_kind, source_message_id, source, direction, created_at, updated_at) "
         "VALUES (?, ?, ?, 'incoming', 1, 1)",
         kind,
         "m" + std::to_string(++mails_), source);
    return *scalar<std::int64_t>("SELECT MAX(id) FROM emails");
  }
  void SetUp() override {
    RepoConnectors::SetUp();
    exec("INSERT INTO projects (name, code, status, project_type, created_at, updated_at) "
         "VALUES ('P', 'p', 'active', 'Deal', 1, 1)");
    project_ = *scalar<std::int64_t>("SELECT MAX(id) FROM projects");
    exec("INSERT INTO companies (name, domains, type, status, created_at, updated_at) "
         "VALUES ('C', '[]', 'customer', 'active', 1, 1)");
    company_ = *scalar<std::int64_t>("SELECT MAX(id) FROM companies");
  }
  std::int64_t project_ = 0, company_ = 0;
  int mails_ = 0;
};

TEST_F(ConnectorCounts, ImportCountsAndDiagnostics) {
  EXPECT_EQ(get_connector_import_counts(store(), "salesforce"), ConnectorImportCounts{});
  record("salesforce", "deal", "d1", true);
  record("salesforce", "opportunity", "o1");
  record("salesforce", "account", "a1", false, true);
  record("salesforce", "company", "c1");
  record("salesforce", "contact", "p1");
  record("hubspot", "deal", "h1", true);
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 10; ++i)
    ids.push_back(mail("salesforce", i < 3 ? std::optional<std::string>("account:001") :
                                     i < 5 ? std::optional<std::string>("opportunity:006") : std::nullopt));
  mail("gmail", std::nullopt);
  for (int i = 0; i < 4; ++i)
    exec("INSERT INTO email_project_tags (email_id, project_id, created_at) VALUES (?, ?, 1)", ids[i], project_);

  EXPECT_EQ(get_connector_import_counts(store(), "salesforce"), (ConnectorImportCounts{2, 2, 1, 1, 10}));
  EXPECT_EQ(must(count_external_records(store(), "salesforce", std::nullopt)), 5);
  EXPECT_EQ(must(count_external_records(store(), "salesforce", std::string("deal"))), 1);

  auto d = must(crm_diagnostics(store(), "salesforce", "deal", "account"));
  EXPECT_EQ(d, (SalesforceDiagnostics{1, 1, 1, 1, 10, 4, 6, 7, 3}));
}

// A database without the mail table: the mail count fails and counts as 0.
class BareCounts : public StoreFixture {
 protected:
  BareCounts() : StoreFixture(false) {}
};

TEST_F(BareCounts, AFailingCountIsZeroAndTheOthersStay) {
  exec("CREATE TABLE external_records (id INTEGER PRIMARY KEY, source_system TEXT, source_object TEXT, "
       "source_id TEXT, mapped_project_id INTEGER, mapped_company_id INTEGER)");
  exec("INSERT INTO external_records (source_system, source_object, source_id, mapped_project_id) "
       "VALUES ('salesforce', 'deal', 'd1', 7), ('salesforce', 'client', 'c1', NULL)");
  EXPECT_EQ(get_connector_import_counts(store(), "salesforce"), (ConnectorImportCounts{1, 1, 0, 1, 0}));
  EXPECT_FALSE(crm_diagnostics(store(), "salesforce", "deal", "account"));
}

}  // namespace
}  // namespace parvix::store
