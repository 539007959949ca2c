// Automated-mail tests, vocabulary scrub, stored flags and contract execution.
#include <gtest/gtest.h>

#include "parvix/pipelines/email_curation.hpp"

namespace parvix::pipelines::email_curation {
namespace {

core::VocabularyExclusion phrase(std::string p, bool enabled = true) { return {std::move(p), enabled, std::nullopt}; }

TEST(EmailCuration, AutomatedSendersAndSubjects) {
  EXPECT_FALSE(is_auto_sender(""));
  EXPECT_TRUE(is_auto_sender("bounce@x.com"));
  EXPECT_FALSE(is_auto_sender("Bounce@x.com"));  // callers lower-case first
  EXPECT_TRUE(is_auto_noise_email("Bounce@x.com", "hello"));
  EXPECT_TRUE(is_auto_subject("re: out of office"));
  EXPECT_TRUE(is_auto_subject("meeting accepted: tuesday"));
  EXPECT_FALSE(is_auto_subject("case #12"));  // the marker needs its blank
  EXPECT_FALSE(is_auto_noise_email("jane@acme.com", "Pricing follow-up"));
}

TEST(EmailCuration, VocabularyScrubKeepsBytesAroundWholeWordPhrases) {
  const std::vector<core::VocabularyExclusion> ex{phrase("Widget Pro")};
  EXPECT_EQ(scrub_tenant_vocab("Our WIDGET PRO pricing", ex), "Our   pricing");
  EXPECT_EQ(scrub_tenant_vocab("XWidget Pro", ex), "XWidget Pro");
  EXPECT_EQ(scrub_tenant_vocab("the widget pros", ex), "the widget pros");
  EXPECT_EQ(scrub_tenant_vocab("widget pro, widget pro", ex), " ,  ");
  const std::vector<core::VocabularyExclusion> inert{phrase("Widget"), phrase("Widget Pro", false)};
  EXPECT_EQ(scrub_tenant_vocab("Widget Pro", inert), "Widget Pro");
}

TEST(EmailCuration, StoredFeaturesUseQuoteStrippedScrubbedText) {
  auto none = extract_stored_features(std::nullopt, std::nullopt, std::nullopt, {});
  EXPECT_EQ(none.thread_key, "(no subject)");
  EXPECT_EQ(none.new_content_chars, 0u);
  EXPECT_FALSE(none.has_commitment || none.has_date || none.is_issue_signal);

  auto f = extract_stored_features("Re: Pricing", "I'll send the order form by Friday for $40k.\n> we are blocked",
                                   "Jane@Acme.com", {});
  EXPECT_EQ(f.thread_key, "pricing");
  EXPECT_TRUE(f.has_commitment);
  EXPECT_TRUE(f.has_dollar);
  EXPECT_TRUE(f.has_date);
  EXPECT_TRUE(f.is_late_stage_signal);
  EXPECT_FALSE(f.is_issue_signal);  // "blocked" sits in the quoted history
  EXPECT_FALSE(f.is_auto);

  const std::vector<core::VocabularyExclusion> ex{phrase("order form")};
  auto scrubbed = extract_stored_features("", "Attached: order form", std::nullopt, ex);
  EXPECT_FALSE(scrubbed.is_late_stage_signal);
  EXPECT_EQ(scrubbed.clean_body_preview, "Attached: order form");
}

TEST(EmailCuration, CloseExecutionAndStageBuckets) {
  struct Case {
    const char* text;
    CloseExecutionSignal want;
  };
  for (auto c : {Case{"Fully executed NDA attached", CloseExecutionSignal::NdaOnly},
                 Case{"Attached is the fully executed order form", CloseExecutionSignal::CommercialContract},
                 Case{"Fully executed, thanks", CloseExecutionSignal::Unqualified},
                 Case{"NDA signed", CloseExecutionSignal::NdaOnly}, Case{"signed", CloseExecutionSignal::None}})
    EXPECT_EQ(close_execution_signal(std::nullopt, std::string_view(c.text)), c.want) << c.text;
  auto b = stage_signal_buckets("Quote", "redline back; purchase order next");
  EXPECT_EQ(b.packed(), 1u | (1u << 8) | (1u << 16));
}

TEST(EmailCuration, PerDealWeightingReadabilityAndFlags) {
  constexpr std::int64_t kDay = 86'400;
  constexpr std::int64_t kNow = 1'767'225'600;
  StoredEmailFeatures stored;
  stored.new_content_chars = 39;
  stored.has_commitment = true;
  stored.has_date = true;
  const std::unordered_set<std::string> repeat{"jane@acme.com"};
  auto f = features_with_per_deal_context(stored, {"incoming", "other@acme.com", kNow - 30 * kDay}, kNow, repeat);
  EXPECT_FLOAT_EQ(f.sender_weight, 0.4f);
  EXPECT_FLOAT_EQ(f.recency, 0.5f);
  EXPECT_FLOAT_EQ(f.score, 0.4f * 0.5f * 0.55f);
  EXPECT_EQ(signal_flags(f), " [commitment, date]");

  EXPECT_FLOAT_EQ(features_with_per_deal_context(stored, {"Incoming", "JANE@acme.com", kNow + kDay}, kNow, repeat)
                      .sender_weight,
                  1.0f);
  EXPECT_FLOAT_EQ(features_with_per_deal_context(stored, {"outgoing", std::nullopt, kNow - 100 * kDay}, kNow, {}).recency,
                  0.1f);
  EXPECT_FLOAT_EQ(features_with_per_deal_context(stored, {"", std::nullopt, std::nullopt}, kNow, {}).recency, 0.3f);

  stored.is_auto = true;
  EXPECT_FLOAT_EQ(features_with_per_deal_context(stored, {"incoming", "jane@acme.com", kNow}, kNow, repeat).score, 0.0f);

  EmailFeatures markup;
  markup.new_content_chars = 300;
  markup.clean_body_preview = "<div><p>hi</p></div>";
  EXPECT_EQ(body_readability(markup), 300 - 50 * 4);
  EXPECT_EQ(signal_flags(markup), "");
}

}  // namespace
}  // namespace parvix::pipelines::email_curation
