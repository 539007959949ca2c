#pragma once
// The AI call log: one row per language-model call, the day's cloud token total
// behind the daily cloud budget, and latency and failure figures per tier.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/json.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

// The lower-cased provider names that count as cloud, as an SQL list for
// pasting after IN. A fixed text: it never holds anything from outside.
std::string_view cloud_provider_sql_in_list();

// One model call as the gateway and the agents report it.
struct AiCallRecord {
  std::string call_source;
  std::string model_id;
  std::optional<std::string> provider;
  std::int64_t tokens_input = 0;
  std::int64_t tokens_output = 0;
  std::int64_t cache_creation_tokens = 0;
  std::int64_t cache_read_tokens = 0;
  bool cache_hit = false;
  bool success = true;
  std::optional<std::int64_t> latency_ms;
  std::optional<std::string> error_message;
  std::optional<std::int64_t> credits_micro;
  std::optional<std::int64_t> project_id;
};

// One tier's latency and failure figures.
struct AiUsageLatencyFailure {
  std::string tier;  // "cloud" or "local"
  std::int64_t calls = 0;
  std::optional<std::int64_t> p50_latency_ms;
  std::optional<std::int64_t> p95_latency_ms;
  std::int64_t failures = 0;
  std::optional<std::string> top_error;

  static constexpr std::string_view json_name = "AiUsageLatencyFailure";
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const AiUsageLatencyFailure&) const = default;
};

// Logs one call with whose key paid for it (from the organisation baseline,
// read anew; "unknown" without a provider) and a fresh request id. Columns
// that the database does not have yet are left out.
StoreResult<void> log_ai_call_v2(const ValidatedStore& store, const AiCallRecord& call);

// Input plus output tokens of cloud calls logged at or after `since`.
StoreResult<std::int64_t> get_cloud_token_usage_since(const ValidatedStore& store, std::int64_t since);

// The "cloud" and then the "local" figures over the last `days` days (all rows
// when none); an empty list when the log table does not exist yet.
StoreResult<std::vector<AiUsageLatencyFailure>> get_ai_usage_latency_failures(const ValidatedStore& store,
                                                                              std::optional<std::uint32_t> days);

}  // namespace parvix::store
