// Stored records and their JSON forms: project identification settings, CRM
// write-back and filing configuration, person rows, deal lookup results and
// the small shared helpers.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "parvix/core/crm_deal_results.hpp"
#include "parvix/core/crm_filing_config.hpp"
#include "parvix/core/deal_read_record.hpp"
#include "parvix/core/people.hpp"
#include "parvix/core/policy_sync_fields.hpp"
#include "parvix/core/project_identify_settings.hpp"

namespace parvix::core {
namespace {

constexpr std::string_view kSignals =
    R"({"subject_match":{"enabled":true,"weight":0.2},"body_match":{"enabled":true,"weight":0.15},)"
    R"("thread_inheritance":{"enabled":true,"weight":0.25},"participant_member":{"enabled":true,"weight":0.15},)"
    R"("external_company_match":{"enabled":true,"weight":0.15},"keyword_overlap":{"enabled":true,"weight":0.1},)"
    R"("semantic_alignment":{"enabled":true,"weight":0.1}})";

std::string settings_text(std::string_view extra) {
  return std::string(R"({"enable_in_daemon":false,"auto_assign_threshold":0.8,"preset":"sales","signals":)") +
         std::string(kSignals) + R"(,"enable_semantic_matching":false)" + std::string(extra) + "}";
}

TEST(ProjectIdentifySettings, RequiredKeysOnlyTakeTheDefaultsForTheRest) {
  auto s = json::from_text<ProjectIdentifySettings>(settings_text(""));
  ASSERT_TRUE(s) << s.error().message;
  auto expected = ProjectIdentifySettings::defaults();
  expected.enable_in_daemon = false;
  expected.auto_assign_threshold = 0.8;
  expected.preset = IndustryPreset::Sales;
  expected.enable_semantic_matching = false;
  EXPECT_EQ(*s, expected);
  EXPECT_EQ(s->prompt_daily_cap, 5);
  EXPECT_EQ(s->cold_start_days, 10);
  EXPECT_FALSE(s->enable_tray_prompts);
}

TEST(ProjectIdentifySettings, RejectsMalformedRecords) {
  struct Case {
    std::string text;
    std::string_view error;
  };
  std::string no_threshold = settings_text(
      R"(,"enable_tray_prompts":true,"prompt_daily_cap":1,"reprompt_suppression_days":1,"similarity_threshold":0.1,)"
      R"("similarity_lookback_days":1,"prompt_timeout_seconds":1,"llm_fallback_threshold":0.1,)"
      R"("enable_llm_fallback":true,"suggest_threshold":0.1,"auto_apply_margin":0.1,"cold_start_days":1)");
  no_threshold.replace(no_threshold.find(R"("auto_assign_threshold":0.8,)"),
                       std::string_view(R"("auto_assign_threshold":0.8,)").size(), "");
  std::string capital_preset = settings_text("");
  capital_preset.replace(capital_preset.find("\"sales\""), 7, "\"Sales\"");
  std::string no_semantic = settings_text("");
  no_semantic.replace(no_semantic.find(R"(,"semantic_alignment":{"enabled":true,"weight":0.1})"),
                      std::string_view(R"(,"semantic_alignment":{"enabled":true,"weight":0.1})").size(), "");
  const Case cases[] = {
      {no_threshold, "missing field `auto_assign_threshold`"},
      {capital_preset, "unknown variant `Sales`, expected one of `sales`, `legal`, `general`, `custom`"},
      {no_semantic, "missing field `semantic_alignment`"},
      {settings_text(R"(,"prompt_daily_cap":2147483648)"), "invalid value: integer `2147483648`, expected i32"},
      {settings_text(R"(,"cold_start_days":1,"cold_start_days":2)"), "duplicate field `cold_start_days`"},
      {settings_text(R"(,"enable_tray_prompts":"yes")"), "expected a boolean"},
  };
  for (const auto& c : cases) {
    auto s = json::from_text<ProjectIdentifySettings>(c.text);
    ASSERT_FALSE(s) << c.text;
    EXPECT_NE(s.error().message.find(c.error), std::string::npos) << s.error().message;
  }
}

TEST(ProjectIdentifySettings, LenientWhereTheFormAllowsIt) {
  // An unrecognised key inside the signals, an integer weight, and the
  // {"word": null} form of the preset from an already parsed value.
  std::string text = settings_text("");
  text.replace(text.find(R"("weight":0.2})"), std::string_view(R"("weight":0.2})").size(),
               R"("weight":1,"note":"x"})");
  auto s = json::from_text<ProjectIdentifySettings>(text);
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(s->signals.subject_match.weight, 1.0);

  auto value = json::Value::parse(settings_text(""));
  value["preset"] = json::Value::parse(R"({"legal":null})");
  auto parsed = json::read_value<ProjectIdentifySettings>(value, json::Source::Parsed);
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(parsed->preset, IndustryPreset::Legal);
  value["preset"] = json::Value::parse(R"({"legal":null,"sales":null})");
  EXPECT_FALSE(json::read_value<ProjectIdentifySettings>(value, json::Source::Parsed));
}

TEST(ProjectIdentifySettings, WritesEveryFieldInOrderAndReadsBack) {
  ProjectIdentifySettings s;
  s.preset = IndustryPreset::Custom;
  s.signals.body_match = SignalConfig{false, 0.33};
  s.cold_start_days = 42;
  auto text = json::to_compact(s);
  EXPECT_TRUE(text.starts_with(R"({"enable_in_daemon":true,"auto_assign_threshold":0.9,"preset":"custom",)")) << text;
  EXPECT_NE(text.find(R"("body_match":{"enabled":false,"weight":0.33})"), std::string::npos);
  EXPECT_TRUE(text.ends_with(R"(,"auto_apply_margin":0.15,"cold_start_days":42})")) << text;
  auto back = json::from_text<ProjectIdentifySettings>(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, s);
  EXPECT_EQ(debug_text(SignalConfig{true, 0.2}), "SignalConfig { enabled: true, weight: 0.2 }");
}

TEST(ProjectIdentifySettings, UpgradesOnlyTheTwoLegacyDefaults) {
  auto legacy_general = ProjectIdentifySettings::defaults();
  legacy_general.enable_semantic_matching = false;
  legacy_general.signals.semantic_alignment = SignalConfig{false, 0.0};
  auto upgraded = legacy_general.upgraded_from_legacy_defaults();
  EXPECT_TRUE(upgraded.enable_semantic_matching);
  EXPECT_EQ(upgraded.signals.semantic_alignment, (SignalConfig{true, 0.1}));

  auto other = legacy_general;
  other.signals.keyword_overlap.weight = 0.11;
  EXPECT_EQ(other.upgraded_from_legacy_defaults(), other);

  auto sales = ProjectIdentifySettings::defaults();
  sales.preset = IndustryPreset::Sales;
  sales.signals.participant_member = SignalConfig{true, 0.8};
  sales.signals.external_company_match = SignalConfig{true, 0.05 + 1e-12};
  EXPECT_EQ(sales.upgraded_from_legacy_defaults().signals.external_company_match.weight, 0.65);
  sales.signals.external_company_match.enabled = false;
  EXPECT_EQ(sales.upgraded_from_legacy_defaults(), sales);
}

TEST(ProjectIdentifySettings, PresetFromBusinessType) {
  EXPECT_EQ(industry_preset_from_business_type("  SALES "), IndustryPreset::Sales);
  EXPECT_EQ(industry_preset_from_business_type("Legal"), IndustryPreset::Legal);
  EXPECT_EQ(industry_preset_from_business_type(""), IndustryPreset::General);
  EXPECT_EQ(industry_preset_from_business_type("custom"), IndustryPreset::General);
}

TEST(CrmFilingConfig, OutboundSyncNeedsEveryKey) {
  OutboundSyncConfig defaults;
  EXPECT_FALSE(defaults.enabled);
  EXPECT_TRUE(defaults.dry_run && defaults.push_tasks && defaults.push_commitments && defaults.push_events);
  EXPECT_FALSE(defaults.push_decisions);
  EXPECT_TRUE(defaults.require_project_linked);
  EXPECT_EQ(defaults.min_confidence, 0.7);

  auto without_dry_run = json::from_text<OutboundSyncConfig>(
      R"({"enabled":true,"push_tasks":true,"push_commitments":true,"push_events":true,"push_decisions":true,)"
      R"("require_project_linked":false,"min_confidence":0.5})");
  ASSERT_FALSE(without_dry_run);
  EXPECT_EQ(without_dry_run.error().message, "missing field `dry_run`");
  auto full = json::to_compact(defaults);
  EXPECT_EQ(full,
            R"({"enabled":false,"push_tasks":true,"push_commitments":true,"push_events":true,)"
            R"("push_decisions":false,"require_project_linked":true,"min_confidence":0.7,"dry_run":true})");
  EXPECT_EQ(json::from_text<OutboundSyncConfig>(full).value(), defaults);
}

TEST(CrmFilingConfig, EmailFilingKeysAreOptional) {
  EXPECT_EQ(json::from_text<EmailFilingConfig>("{}").value(), EmailFilingConfig{});
  auto fifty = json::from_text<EmailFilingConfig>(R"({"max_per_run":50,"time_range_months":null})");
  ASSERT_TRUE(fifty);
  EmailFilingConfig expected;
  expected.max_per_run = 50;
  EXPECT_EQ(*fifty, expected);
  auto negative = json::from_text<EmailFilingConfig>(R"({"max_per_run":-1})");
  ASSERT_FALSE(negative);
  EXPECT_EQ(negative.error().message, "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(json::to_compact(EmailFilingConfig{}),
            R"({"enabled":false,"dry_run":true,"filing_object":"auto","max_per_run":200,"time_range_months":null,)"
            R"("file_emails_received_after":null,"allowed_opportunity_ids":[],"max_total_uploads":null,)"
            R"("max_uploads_per_opportunity":null})");
}

TEST(PersonRowJson, AllNineteenKeysWithNullForAbsent) {
  PersonRow row;
  row.id = 7;
  row.name = "Ann";
  row.email = "ann@acme.test";
  row.is_external = 1;
  row.created_at = 100;
  auto text = json::to_compact(row);
  EXPECT_EQ(text,
            R"({"id":7,"name":"Ann","email":"ann@acme.test","display_name":null,"title":null,"phone":null,)"
            R"("company_id":null,"company_name":null,"is_external":1,"last_seen_at":null,"relationship_stage":null,)"
            R"("relationship_strength":null,"relationship_strength_source":null,"priority_level":null,)"
            R"("priority_level_source":null,"next_follow_up_at":null,"crm_notes":null,"crm_updated_at":null,)"
            R"("created_at":100})");
  EXPECT_EQ(json::from_text<PersonRow>(text).value(), row);
}

// A copied record is equal to its source and independent of it: a change to
// any field of the copy shows in the record's comparison and leaves the source alone.
TEST(PromptAttachmentCopy, IsEqualAndIndependentOfItsSource) {
  PromptAttachment source;
  source.id = 1;
  source.owner_type = "project";
  source.owner_id = "7";
  source.filename = "a.pdf";
  source.file_type = "pdf";
  source.original_path = "/tmp/a.pdf";
  source.extracted_text = "original";
  source.char_count = 8;
  source.created_at = 100;
  source.summary_snippet = "orig";
  source.cloud_doc_id = "d1";
  source.sha256 = "ab";
  source.synced_at = 200;
  source.deleted_at = 300;
  const PromptAttachment before = source;
  const std::vector<std::function<void(PromptAttachment&)>> changes = {
      [](auto& a) { a.id = 2; },
      [](auto& a) { a.owner_type += "x"; },
      [](auto& a) { a.owner_id += "x"; },
      [](auto& a) { a.filename += "x"; },
      [](auto& a) { a.file_type += "x"; },
      [](auto& a) { *a.original_path += "x"; },
      [](auto& a) { a.extracted_text += " changed"; },
      [](auto& a) { a.char_count = 9; },
      [](auto& a) { a.created_at = 101; },
      [](auto& a) { *a.summary_snippet += "x"; },
      [](auto& a) { a.cloud_doc_id.reset(); },
      [](auto& a) { *a.sha256 += "x"; },
      [](auto& a) { a.synced_at = 201; },
      [](auto& a) { a.deleted_at.reset(); },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    PromptAttachment copy = source;
    EXPECT_EQ(copy, source);
    changes[i](copy);
    EXPECT_NE(copy, source) << "field " << i;
    EXPECT_EQ(source, before) << "field " << i;
    EXPECT_EQ(source.extracted_text, "original");
  }
}

TEST(CrmDealResults, CommandEncodings) {
  EXPECT_EQ(command_result_json(std::vector<ResolvedSalesforceDeal>{}), "[]");
  EXPECT_EQ(command_result_json(std::optional<ResolvedSalesforceDeal>{}), "null");
  DealInspectorSnapshot snapshot;
  snapshot.deal.opportunity_id = "006A";
  snapshot.deal.mapped_project_id = 3;
  snapshot.deal.mapped_project_name = "Acme";
  EXPECT_EQ(command_result_json(std::optional<DealInspectorSnapshot>(snapshot)),
            R"({"deal":{"opportunity_id":"006A","opportunity_name":null,"account_id":null,"account_name":null,)"
            R"("mapped_project_id":3,"mapped_project_name":"Acme"},"opp_emails_stored":0,"account_emails_stored":0,)"
            R"("tagged_to_this_deal":0,"tagged_to_other_projects":0,"untagged":0,"last_emails":[]})");
  SyncedEmailRow mail;
  mail.id = 1;
  mail.direction = "incoming";
  mail.source_message_id = "m1";
  mail.source_type = "mailbox";
  mail.tagged_project_ids = {3};
  mail.tagged_project_names = {"Acme"};
  EXPECT_EQ(command_result_json(mail),
            R"({"id":1,"subject":null,"from_email":null,"from_name":null,"message_date":null,"direction":"incoming",)"
            R"("source_message_id":"m1","source":null,"source_type":"mailbox","tagged_project_names":["Acme"],)"
            R"("tagged_project_ids":[3]})");
}

TEST(FirstNonEmpty, PicksTheFirstTrimmedText) {
  using deal_read::record::first_non_empty;
  EXPECT_EQ(first_non_empty({"", "   ", " Acme Corp ", "Other"}), "Acme Corp");
  EXPECT_EQ(first_non_empty({"", " \t\u00a0"}), "");
  EXPECT_EQ(first_non_empty({}), "");
}

// A record with one three-state limit.
struct Holder {
  policy_sync::DoubleOption limit;
  static constexpr std::string_view json_name = "Holder";
  void read_json(json::ObjectReader& r) { policy_sync::read_double_option(r, "max_total_uploads", limit); }
};

TEST(DoubleOption, KeepsAbsentNullAndValueApart) {
  struct Case {
    std::string_view text;
    std::optional<policy_sync::DoubleOption> expected;  // none: the read fails
  };
  const Case cases[] = {
      {"{}", policy_sync::DoubleOption{}},
      {R"({"max_total_uploads":null})", policy_sync::DoubleOption{std::optional<std::uint32_t>{}}},
      {R"({"max_total_uploads":0})", policy_sync::DoubleOption{std::optional<std::uint32_t>{0}}},
      {R"({"max_total_uploads":-0})", policy_sync::DoubleOption{std::optional<std::uint32_t>{0}}},
      {R"({"max_total_uploads":4294967295})",
       policy_sync::DoubleOption{std::optional<std::uint32_t>{std::numeric_limits<std::uint32_t>::max()}}},
      {R"({"max_total_uploads":4294967296})", std::nullopt},
      {R"({"max_total_uploads":-1})", std::nullopt},
      {R"({"max_total_uploads":2.0})", std::nullopt},
      {R"({"max_total_uploads":"5"})", std::nullopt},
      {R"({"max_total_uploads":nul})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto h = json::from_text<Holder>(c.text);
    if (!c.expected) {
      EXPECT_FALSE(h) << c.text;
      continue;
    }
    ASSERT_TRUE(h) << c.text << ": " << h.error().message;
    EXPECT_EQ(h->limit, *c.expected) << c.text;
  }
}

}  // namespace
}  // namespace parvix::core
