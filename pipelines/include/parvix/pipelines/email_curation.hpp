#pragma once
// Deterministic, model-free tests on one mail: automated senders and subjects,
// the tenant-vocabulary scrub and the stored per-mail signal flags.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "parvix/core/settings.hpp"

namespace parvix::pipelines::email_curation {

struct StoredEmailFeatures {
  std::string thread_key;
  std::string clean_body_preview;  // full; capped only when stored
  std::uint64_t new_content_chars = 0;
  bool is_auto = false;
  bool has_commitment = false;
  bool has_dollar = false;
  bool has_date = false;
  bool is_sentiment_signal = false;
  bool is_issue_signal = false;
  bool is_late_stage_signal = false;
};

// The features of one mail as seen from one deal.
struct EmailFeatures {
  std::string thread_key;
  std::string clean_body_preview;
  std::uint64_t new_content_chars = 0;
  float sender_weight = 0.0f;
  float recency = 0.0f;
  float score = 0.0f;
  bool is_auto = false;
  bool has_commitment = false;
  bool has_dollar = false;
  bool has_date = false;
  bool is_sentiment_signal = false;
  bool is_issue_signal = false;
  bool is_late_stage_signal = false;
};

// What the per-deal weighting reads of a mail's summary record.
struct MailContext {
  std::optional<std::string> direction;
  std::optional<std::string> from_email;
  std::optional<std::int64_t> received_at;  // Unix seconds
};

enum class CloseExecutionSignal : std::uint8_t { None = 0, NdaOnly = 1, CommercialContract = 2, Unqualified = 3 };

struct StageBuckets {
  bool proposal = false;
  bool negotiation = false;
  bool procurement = false;
  // proposal bit 0, negotiation bit 8, procurement bit 16.
  std::uint32_t packed() const;
};

// `sender` already ASCII-lower-cased.
bool is_auto_sender(std::string_view sender);
// `subject` already ASCII-lower-cased.
bool is_auto_subject(std::string_view subject);
// Either in any case.
bool is_auto_noise_email(std::string_view sender, std::string_view subject);

// Blanks out every enabled multi-word exclusion phrase (ASCII case ignored,
// whole-word occurrences only), one blank per occurrence.
std::string scrub_tenant_vocab(std::string_view text, std::span<const core::VocabularyExclusion> exclusions);

StoredEmailFeatures extract_stored_features(std::optional<std::string_view> subject, std::optional<std::string_view> body,
                                            std::optional<std::string_view> sender,
                                            std::span<const core::VocabularyExclusion> exclusions);

// Sender weight, 30-day half-life recency and the curation score of one mail
// for one deal; `repeat_senders` holds lower-cased addresses.
EmailFeatures features_with_per_deal_context(const StoredEmailFeatures& stored, const MailContext& mail,
                                             std::int64_t now, const std::unordered_set<std::string>& repeat_senders);
// New characters minus 50 per "<" among the first 240 characters of the preview.
std::int64_t body_readability(const EmailFeatures& features);
// " [commitment, $, date]" for the flags set; empty when none is.
std::string signal_flags(const EmailFeatures& features);

StageBuckets stage_signal_buckets(std::optional<std::string_view> subject, std::optional<std::string_view> body);
CloseExecutionSignal close_execution_signal(std::optional<std::string_view> subject,
                                            std::optional<std::string_view> body);

}  // namespace parvix::pipelines::email_curation
