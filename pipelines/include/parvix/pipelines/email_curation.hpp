#pragma once
// Deterministic, model-free tests on one mail: automated senders and subjects,
// the tenant-vocabulary scrub and the stored per-mail signal flags.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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

StageBuckets stage_signal_buckets(std::optional<std::string_view> subject, std::optional<std::string_view> body);
CloseExecutionSignal close_execution_signal(std::optional<std::string_view> subject,
                                            std::optional<std::string_view> body);

}  // namespace parvix::pipelines::email_curation
