// The stored project-identification settings, the signal schema and the
// connector records.
#include <gtest/gtest.h>

#include "parvix/core/crm_deal_results.hpp"
#include "parvix/store/connector_import_records.hpp"
#include "parvix/store/connector_records.hpp"
#include "parvix/store/project_identify_store.hpp"
#include "parvix/store/record_json.hpp"
#include "repo_test_support.hpp"

namespace parvix::store {
namespace {

using repo_test::must;
using repo_test::StoreFixture;

class ProjectIdentifyRow : public StoreFixture {
 protected:
  void store_text(std::string_view text) {
    exec("INSERT OR REPLACE INTO settings (key, value) VALUES ('project_identify_settings', ?)", text);
  }
};

TEST_F(ProjectIdentifyRow, ReadsDefaultsUpgradesAndSaves) {
  core::ProjectIdentifySettings defaults;
  EXPECT_EQ(must(get_project_identify_settings(store())), defaults);

  auto legacy = defaults;
  legacy.enable_semantic_matching = false;
  legacy.signals.semantic_alignment = {false, 0.3};
  must(save_project_identify_settings(store(), legacy));
  auto text = *scalar<std::string>("SELECT value FROM settings WHERE key = 'project_identify_settings'");
  EXPECT_TRUE(text.starts_with(R"({"enable_in_daemon":true,"auto_assign_threshold":0.9,"preset":"general",)")) << text;
  EXPECT_TRUE(text.ends_with(R"("cold_start_days":10})")) << text;
  EXPECT_EQ(must(get_project_identify_settings(store())), defaults);  // upgraded in memory

  legacy.auto_assign_threshold = 0.8;
  must(save_project_identify_settings(store(), legacy));
  EXPECT_EQ(must(get_project_identify_settings(store())), legacy);

  auto without_cold_start = core::json::to_compact(legacy);
  without_cold_start.erase(without_cold_start.find(R"(,"cold_start_days":10)"), 21);
  store_text(without_cold_start);
  EXPECT_EQ(must(get_project_identify_settings(store())).cold_start_days, 10);
  store_text(R"({"enable_in_daemon":false,"signals":{}})");
  EXPECT_EQ(must(get_project_identify_settings(store())), defaults);
  store_text("not json");
  EXPECT_EQ(must(get_project_identify_settings(store())), defaults);
}

TEST(SignalSchemaDefault, PatternsCompileAndMatchWords) {
  auto s = types::settings::SignalSchema::default_v1();
  EXPECT_EQ(s.name, "default_v1");
  EXPECT_EQ(s.fyi_keywords, (std::vector<std::string>{"fyi", "for your information"}));
  EXPECT_EQ(s.strong_negative_keywords, (std::vector<std::string>{"unacceptable", "angry"}));
  for (const auto* list : {&s.decision_patterns, &s.request_patterns, &s.risk_patterns, &s.issue_patterns,
                           &s.admin_patterns, &s.high_urgency_patterns, &s.medium_urgency_patterns,
                           &s.negative_sentiment_patterns, &s.positive_sentiment_patterns}) {
    ASSERT_EQ(list->size(), 1u);
    EXPECT_TRUE(list->front().starts_with(R"(\b()")) << list->front();
  }
  EXPECT_NE(s.admin_patterns[0].find("|onboarding|offboarding|"), std::string::npos);
}

TEST(ConnectorIds, ParseCaseInsensitively) {
  for (auto text : {"HubSpot", "hubspot", "HUBSPOT"}) EXPECT_EQ(connector_id_from_str(text), ConnectorId::HubSpot);
  auto bad = connector_id_from_str("hub spot");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "Unknown connector: hub spot");
  EXPECT_EQ(connector_id_text(ConnectorId::Clio), "clio");
}

ImportConfig must_config(std::string_view text) {
  auto r = import_config_from_text(text);
  if (!r) throw std::runtime_error(r.error().text());
  return std::move(*r);
}

TEST(ImportConfigJson, DefaultsAndStrictMembers) {
  auto minimal = import_config_from_text(
      R"({"objects":["Opportunity"],"store_raw_json":false,"active_only":true,"field_mappings":{"a":["b"]}})");
  ASSERT_TRUE(minimal) << minimal.error().text();
  EXPECT_EQ(minimal->sync_direction, SyncDirection::InboundOnly);
  EXPECT_FALSE(minimal->verbose_logging);
  EXPECT_EQ(minimal->outbound_sync, core::OutboundSyncConfig{});
  EXPECT_EQ(minimal->email_filing, core::EmailFilingConfig{});
  EXPECT_EQ(minimal->email_filing.filing_object, email_filing_object_default());

  auto explicit_outbound = import_config_from_text(
      R"({"objects":[],"store_raw_json":true,"active_only":false,"field_mappings":{},"sync_direction":"bidirectional",)"
      R"("outbound_sync":{"enabled":true,"push_tasks":false,"push_commitments":false,"push_events":false,)"
      R"("push_decisions":true,"require_project_linked":false,"min_confidence":0.2,"dry_run":false}})");
  ASSERT_TRUE(explicit_outbound) << explicit_outbound.error().text();
  EXPECT_TRUE(explicit_outbound->outbound_sync.enabled);
  EXPECT_FALSE(explicit_outbound->outbound_sync.push_tasks);
  EXPECT_EQ(explicit_outbound->outbound_sync.min_confidence, 0.2);
  EXPECT_EQ(must_config(core::json::to_compact(*explicit_outbound)), *explicit_outbound);

  struct Bad {
    std::string_view text;
    std::string_view error;
  } bad[] = {
      {R"({"objects":[],"store_raw_json":true,"active_only":false})", "missing field `field_mappings`"},
      {R"({"objects":[],"objects":[],"store_raw_json":true,"active_only":false,"field_mappings":{}})",
       "duplicate field `objects`"},
      {R"({"objects":[],"store_raw_json":true,"active_only":false,"field_mappings":{},"sync_direction":"both"})",
       "unknown variant `both`"},
      {R"({"objects":[],"store_raw_json":true,"active_only":false,"field_mappings":{}} x)", ""},
      {R"({"objects":[],"store_raw_json":true,"active_only":false,"field_mappings":{},"outbound_sync":{"enabled":true}})",
       "missing field `push_tasks`"},
  };
  for (const auto& b : bad) {
    auto r = import_config_from_text(b.text);
    ASSERT_FALSE(r) << b.text;
    EXPECT_NE(r.error().text().find(b.error), std::string::npos) << r.error().text();
  }
}

TEST(SyncCursorJson, RequiresObjectCursors) {
  auto empty = core::json::from_text<SyncCursor>("{}");
  ASSERT_FALSE(empty);
  EXPECT_NE(empty.error().text().find("missing field `object_cursors`"), std::string::npos);
  auto cursor = core::json::from_text<SyncCursor>(R"({"object_cursors":{}})");
  ASSERT_TRUE(cursor);
  EXPECT_EQ(cursor->page_token, std::nullopt);
  EXPECT_EQ(cursor->last_modified_at, std::nullopt);
  SyncCursor c{5, "tok", {{"Opportunity", "x"}}};
  auto copy = c;
  c.object_cursors["Opportunity"] = "y";
  EXPECT_EQ(copy.object_cursors.at("Opportunity"), "x");
}

TEST(EmailPassBreakdownJson, WritesEveryCountInOrder) {
  EXPECT_EQ(core::json::to_compact(EmailPassBreakdown{}),
            R"({"opp_emails_fetched":0,"opp_tasks_fetched":0,"opp_tasks_dedup":0,"acct_emails_fetched":0,)"
            R"("acct_tasks_fetched":0,"acct_tasks_dedup":0,"retagged":0,"attachments_synced":0,)"
            R"("attachments_deduped":0,"activities_fetched":0,"activities_stored":0,"activities_tagged":0})");
  EXPECT_EQ(core::json::to_compact(core::ResolvedSalesforceDeal{"o1"}),
            R"({"opportunity_id":"o1","opportunity_name":null,"account_id":null,"account_name":null,)"
            R"("mapped_project_id":null,"mapped_project_name":null})");
}

}  // namespace
}  // namespace parvix::store
