#pragma once
// How current a project-scoped chat context was: which of the project's recent
// mails it covered, what newer mail it missed, mails still without a vector,
// the deal brief's age and the lag behind the newest mail. A diagnostic only.
#include <cstdint>
#include <optional>
#include <vector>

#include "parvix/core/json.hpp"
#include "parvix/pipelines/chat_retrieval_types.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::pipelines::chat::answer {

struct ContextFreshness {
  std::int64_t project_id = 0;
  bool deep_context = false;
  bool full_corpus = false;
  std::uint64_t selected_chunks = 0;
  std::uint64_t context_email_count = 0;
  std::uint64_t context_transcript_count = 0;
  std::optional<std::int64_t> newest_context_email_ts;
  std::optional<std::int64_t> newest_project_email_ts;
  std::int64_t project_email_count = 0;
  std::int64_t newer_emails_not_in_context = 0;
  std::int64_t emails_missing_vectors = 0;
  std::optional<std::int64_t> brief_age_secs;
  std::int64_t lag_secs = 0;

  static constexpr std::string_view json_name = "ContextFreshness";
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const ContextFreshness&) const = default;
};

// PARVIX_CHAT_FRESHNESS_TRACE: on unless it is, trimmed, exactly "0".
bool freshness_trace_enabled();

// None when the trace is off or the project's mails cannot be scanned; logs the
// result and records a "chat_freshness" telemetry event. Never fails. Now is the store's clock.
std::optional<ContextFreshness> assess_project_freshness(const store::ValidatedStore& store, std::int64_t project_id,
                                                         const std::vector<retrieval::types::ChatChunk>& chunks,
                                                         bool deep_context, bool full_corpus);

}  // namespace parvix::pipelines::chat::answer
