#pragma once
// Per-mail derived records: classification signals, deterministic features and
// the body checksum. Each write replaces the previous one completely.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "parvix/store/error.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

struct EmailSignalsInput {
  std::int64_t email_id = 0;
  std::optional<std::string> category;
  std::optional<std::string> urgency;
  std::optional<std::string> intent;
  std::optional<std::string> sentiment;
  double overall_confidence = 0.0;
  std::optional<std::string> decisions_json;    // stored unchanged
  std::optional<std::string> open_issues_json;  // stored unchanged
  std::string extractor_kind;
  std::string extractor_version;
};

struct EmailFeaturesInput {
  std::int64_t email_id = 0;
  bool is_auto = false;
  std::string thread_key;
  std::int64_t new_content_chars = 0;
  bool has_commitment = false;
  bool has_dollar = false;
  bool has_date = false;
  std::optional<std::string> clean_body_preview;
  bool is_sentiment_signal = false;
  bool is_issue_signal = false;
  bool is_late_stage_signal = false;
  std::int64_t extractor_version = 1;
  std::optional<std::string> content_fingerprint;
};

// Writes the mail's signal row; every column takes the new value, absent ones as
// NULL, and `created_at` the time of this write.
StoreResult<void> upsert_email_signals(const ValidatedStore& store, const EmailSignalsInput& signals);

// Writes the mail's feature row; every column takes the new value, absent ones as
// NULL, and `computed_at` the time of this write.
StoreResult<void> upsert_email_features(const ValidatedStore& store, const EmailFeaturesInput& features);

// Sets `body_checksum` of the mail; an id without a row changes nothing.
StoreResult<void> set_email_body_checksum(const ValidatedStore& store, std::int64_t email_id,
                                          std::string_view checksum);

}  // namespace parvix::store
