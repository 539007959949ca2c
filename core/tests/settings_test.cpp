#include "parvix/core/settings.hpp"

#include <gtest/gtest.h>

#include "parvix/testing/log_capture.hpp"
#include "parvix/testing/scoped_env.hpp"

namespace parvix::core {
namespace {

using json::from_text;
using json::Value;
using testing::ScopedEnv;

TEST(Settings, EmptyObjectReadsAsTheKeyMissingValues) {
  auto s = from_text<OnboardingSettings>("{}");
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(s->sent_allowlist_scope_days, 0u);
  EXPECT_EQ(s->sent_allowlist_refresh_policy, "");
  EXPECT_EQ(s->sent_allowlist_min_emails, 0u);
  EXPECT_FALSE(s->sent_allowlist_include_subdomains);
  EXPECT_FALSE(s->sent_allowlist_exempt_internal_domains);

  // Everything else is the default record.
  auto expected = OnboardingSettings::defaults();
  expected.sent_allowlist_scope_days = 0;
  expected.sent_allowlist_refresh_policy = "";
  expected.sent_allowlist_min_emails = 0;
  expected.sent_allowlist_include_subdomains = false;
  expected.sent_allowlist_exempt_internal_domains = false;
  EXPECT_EQ(*s, expected);
  EXPECT_TRUE(s->telemetry_enabled);
  EXPECT_EQ(s->cloud_daily_token_budget, 2000000);
  EXPECT_EQ(s->gating_mode, GatingMode::Rules);
  EXPECT_EQ(s->email_source, EmailSource::Office365Graph);
  EXPECT_EQ(s->reference_sources, domain::default_reference_sources());
  EXPECT_EQ(s->deal_scoring, domain::default_deal_scoring_settings());
  EXPECT_EQ(s->knowledge_base.top_k, 6u);
}

TEST(Settings, DefaultRecordRoundTrips) {
  auto defaults = OnboardingSettings::defaults();
  auto text = stored_settings_text(defaults);
  EXPECT_EQ(json::Ordered::parse(text).dump(), text);  // compact, keys in declared order
  EXPECT_TRUE(text.starts_with(R"({"email_source":"Office365Graph","ai_preference":"LocalOnly","cloud_provider":null,)"));
  EXPECT_NE(text.find(R"("sent_allowlist_scope_days":365,"sent_allowlist_refresh_policy":"daily",)"
                      R"("sent_allowlist_min_emails":1,"sent_allowlist_include_subdomains":true,)"
                      R"("sent_allowlist_exempt_internal_domains":true,)"),
            std::string::npos);
  EXPECT_TRUE(text.ends_with(R"("feature_profile":null,"email_filing_options":null})"));
  EXPECT_EQ(Value::parse(text).size(), 41u);

  auto back = from_text<OnboardingSettings>(text);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, defaults);
  EXPECT_EQ(stored_settings_text(*back), text);
}

TEST(Settings, FullRecordRoundTrips) {
  auto s = OnboardingSettings::defaults();
  s.email_source = EmailSource::Gmail;
  s.cloud_provider = CloudProvider::Anthropic;
  s.graph_token_expires_at = -1;
  s.gating_mode = GatingMode::SentAllowlist;
  s.business_type = "legal";
  s.critical_gap_keyword_overrides = std::map<std::string, std::vector<std::string>>{{"sales", {"budget"}}};
  s.disqualification_signals = std::vector<std::string>{"no budget"};
  s.gap_checklist_overrides = std::map<std::string, std::string>{{"a", "b"}};
  s.work_items_enabled = false;
  s.writing_rules = WritingRules{{"synergy"}, true, "Hi {name},", "Best", true};
  s.scoring_param_overrides = ScoringParamOverrides{};
  (*s.scoring_param_overrides)["sales"].rag_green_at = 75.0;
  PromptHierarchyPolicyVersion version;
  version.version_id = "v1";
  version.created_at = 1;
  s.prompt_hierarchy_governance.active_version_id = "v1";
  s.prompt_hierarchy_governance.versions.push_back(version);
  s.reference_sources.clear();
  s.chat_retrieval.deep_context = true;
  s.vocabulary_exclusions = {VocabularyExclusion{"acme", false, "client"}};
  s.feature_profile = "email_filing";
  s.email_filing_options = EmailFilingOptions{};
  s.email_filing_options->email_filing_enabled = true;

  auto back = from_text<OnboardingSettings>(stored_settings_text(s));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, s);
  EXPECT_TRUE(back->reference_sources.empty());  // a stored empty list stays empty
}

TEST(Settings, ArrayFormTakesValuesInFieldOrder) {
  auto s = json::from_text<OnboardingSettings>(R"(["Gmail", "CloudOnly", null, "k", 5])");
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(s->email_source, EmailSource::Gmail);
  EXPECT_EQ(s->ai_preference, AiPreference::CloudOnly);
  EXPECT_FALSE(s->cloud_provider);
  EXPECT_EQ(s->api_key, "k");
  EXPECT_EQ(s->cloud_daily_token_budget, 5);
  EXPECT_EQ(s->sent_allowlist_scope_days, 0u);  // a missing value reads like a missing key

  auto full = json::to_json(OnboardingSettings::defaults());
  json::Value values = json::Value::array();
  for (const auto& [k, v] : full.items()) values.push_back(json::from_ordered(v));
  auto back = json::from_text<OnboardingSettings>(values.dump());
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, OnboardingSettings::defaults());
  values.push_back(1);
  EXPECT_FALSE(json::from_text<OnboardingSettings>(values.dump()));
}

TEST(Settings, EnumerationWords) {
  auto gmail = from_text<OnboardingSettings>(R"({"email_source":"gmail","gating_mode":"Rules"})");
  ASSERT_TRUE(gmail);
  EXPECT_EQ(gmail->email_source, EmailSource::Gmail);
  auto written = Value::parse(stored_settings_text(*gmail));
  EXPECT_EQ(written["email_source"], "Gmail");
  EXPECT_EQ(written["gating_mode"], "rules");
  EXPECT_EQ(from_text<OnboardingSettings>(R"({"gating_mode":"sentAllowlist"})")->gating_mode,
            GatingMode::SentAllowlist);
  EXPECT_EQ(from_text<OnboardingSettings>(R"({"email_source":"office365"})")->email_source,
            EmailSource::Office365Graph);

  auto bad = from_text<OnboardingSettings>(R"({"email_source":"GMAIL"})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message,
            "unknown variant `GMAIL`, expected one of `Office365Graph`, `ClassicOutlook`, `Gmail`");
  EXPECT_FALSE(from_text<OnboardingSettings>(R"({"gating_mode":1})"));

  // The one-key object form reads in the window's argument and in the stored
  // text; null for the mail source only in the stored text.
  auto arg = Value::parse(R"({"email_source":{"ClassicOutlook":null}})");
  EXPECT_EQ(json::read_value<OnboardingSettings>(arg, json::Source::Parsed)->email_source,
            EmailSource::ClassicOutlook);
  EXPECT_EQ(from_text<OnboardingSettings>(arg.dump())->email_source, EmailSource::ClassicOutlook);
  EXPECT_FALSE(json::read_value<OnboardingSettings>(Value::parse(R"({"email_source":null})"), json::Source::Parsed));
  EXPECT_FALSE(from_text<OnboardingSettings>(R"({"gating_mode":{"rules":null}})"));
}

TEST(Settings, UnreadableRecords) {
  const char* bad[] = {
      R"({"onboarding_complete":true,"onboarding_complete":false})",
      R"({"onboarding_complete":null})",
      R"({"cloud_daily_token_budget":2.5})",
      R"({"sent_allowlist_scope_days":-1})",
      R"({"sent_allowlist_min_emails":4294967296})",
      R"({"chat_retrieval":null})",
      R"({"vocabulary_exclusions":[{"enabled":true}]})",
      R"({"deal_scoring":{"profiles":[]}})",
      R"({"writing_rules":{"banned_words":"x"}})",
      R"({"email_filing_options":{"multi_opp_policy":"nope"}})",
      R"({"telemetry_enabled":"yes"})",
  };
  for (const char* text : bad) EXPECT_FALSE(from_text<OnboardingSettings>(text)) << text;

  auto zero = from_text<OnboardingSettings>(R"({"cloud_daily_token_budget":0,"chat_retrieval":{},"writing_rules":null,)"
                                            R"("vocabulary_exclusions":[{"phrase":"acme"}],"unknown_key":[1]})");
  ASSERT_TRUE(zero) << zero.error().message;
  EXPECT_EQ(zero->cloud_daily_token_budget, 0);
  EXPECT_EQ(zero->chat_retrieval, ChatRetrievalConfig{});
  EXPECT_FALSE(zero->writing_rules);
  ASSERT_EQ(zero->vocabulary_exclusions.size(), 1u);
  EXPECT_TRUE(zero->vocabulary_exclusions[0].enabled);
  EXPECT_EQ(json::to_compact(zero->vocabulary_exclusions[0]), R"({"phrase":"acme","enabled":true,"note":null})");
  EXPECT_EQ(json::to_compact(zero->chat_retrieval), R"({"deep_context":null,"agentic_search":null})");
}

TEST(Settings, StoredTextThatDoesNotReadGivesDefaultsAndIsHandedBack) {
  testing::LogCapture log;
  const std::string text = R"({"graph_access_token":"secret-token","onboarding_complete":null})";
  auto read = parse_stored_settings(text);
  EXPECT_EQ(read.settings, OnboardingSettings::defaults());
  ASSERT_TRUE(read.unreadable_text);
  EXPECT_EQ(*read.unreadable_text, text);
  ASSERT_TRUE(read.error);
  EXPECT_TRUE(log.contains(spdlog::level::warn, "Settings: the stored onboarding settings do not read"));
  EXPECT_FALSE(log.contains("secret-token"));

  auto truncated = parse_stored_settings(R"({"graph_refresh_token":"refresh-secret)");
  EXPECT_EQ(truncated.settings, OnboardingSettings::defaults());
  EXPECT_TRUE(truncated.unreadable_text);
  EXPECT_FALSE(log.contains("refresh-secret"));

  auto good = parse_stored_settings(R"({"onboarding_complete":true})");
  EXPECT_TRUE(good.settings.onboarding_complete);
  EXPECT_FALSE(good.unreadable_text);
  EXPECT_FALSE(good.error);
}

TEST(Settings, SalesEditionSwitch) {
  ScopedEnv env;
  env.unset("PARVIX_SALES_EDITION");
  struct Case {
    std::optional<std::string> business_type;
    std::optional<bool> choice;
    bool expected;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, true}, {"", std::nullopt, true},   {"  Sales \t", std::nullopt, true},
      {"legal", std::nullopt, false},     {"sales", false, false},    {"legal", true, true},
  };
  for (const auto& c : cases) {
    OnboardingSettings s;
    s.business_type = c.business_type;
    s.sales_edition = c.choice;
    EXPECT_EQ(sales_edition_enabled(s), c.expected) << c.business_type.value_or("<absent>");
  }

  OnboardingSettings chosen;
  chosen.sales_edition = true;
  env.set("PARVIX_SALES_EDITION", " OFF ");
  EXPECT_FALSE(sales_edition_enabled(chosen));
  env.set("PARVIX_SALES_EDITION", "maybe");
  EXPECT_TRUE(sales_edition_enabled(chosen));
  chosen.business_type = "legal";
  chosen.sales_edition.reset();
  env.set("PARVIX_SALES_EDITION", "1");
  EXPECT_TRUE(sales_edition_enabled(chosen));
}

TEST(Settings, WorkItemsSwitch) {
  ScopedEnv env;
  env.unset("PARVIX_WORK_ITEMS").unset("PARVIX_SALES_EDITION");
  OnboardingSettings sales;  // no business type: sales edition
  EXPECT_FALSE(work_items_enabled(sales));
  sales.app_layout = " FULL ";
  EXPECT_TRUE(work_items_enabled(sales));
  sales.app_layout = "compact";
  EXPECT_FALSE(work_items_enabled(sales));

  OnboardingSettings legal;
  legal.business_type = "legal";
  legal.app_layout = "compact";
  EXPECT_TRUE(work_items_enabled(legal));
  legal.work_items_enabled = false;
  legal.app_layout = "full";
  EXPECT_FALSE(work_items_enabled(legal));

  env.set("PARVIX_WORK_ITEMS", "yes");
  EXPECT_TRUE(work_items_enabled(legal));
  // An ignored work-items word falls through; the edition switch turns the sales edition off.
  env.set("PARVIX_WORK_ITEMS", "perhaps").set("PARVIX_SALES_EDITION", "no");
  EXPECT_TRUE(work_items_enabled(OnboardingSettings{}));
}

TEST(Settings, DealBriefFullCorpusSwitch) {
  ScopedEnv env;
  env.unset("PARVIX_BRIEF_FULL_CORPUS").unset("PARVIX_SALES_EDITION");
  OnboardingSettings s;
  EXPECT_TRUE(deal_brief_full_corpus_enabled(s));  // follows the sales edition
  s.business_type = "legal";
  EXPECT_FALSE(deal_brief_full_corpus_enabled(s));
  s.deal_brief_full_corpus = true;
  EXPECT_TRUE(deal_brief_full_corpus_enabled(s));
  env.set("PARVIX_BRIEF_FULL_CORPUS", "0");
  EXPECT_FALSE(deal_brief_full_corpus_enabled(s));
  env.set("PARVIX_BRIEF_FULL_CORPUS", "1");
  s.deal_intelligence_v2 = false;
  EXPECT_FALSE(deal_brief_full_corpus_enabled(s));  // nothing else is consulted
  s.deal_intelligence_v2 = true;
  EXPECT_TRUE(deal_brief_full_corpus_enabled(s));
}

}  // namespace
}  // namespace parvix::core
