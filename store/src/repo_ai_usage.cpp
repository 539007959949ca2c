// The AI call log writer and its usage queries.
#include "parvix/store/repo_ai_usage.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "parvix/core/org_baseline.hpp"
#include "parvix/core/uuid.hpp"
#include "repo_support.hpp"

namespace parvix::store {

namespace {

constexpr std::string_view kCloudProviders = "('openai', 'azure openai', 'google gemini', 'anthropic', 'jorv ai', 'jorv')";

// The tier of a row: cloud when its lower-cased provider is in the fixed list.
const std::string& tier_expression() {
  static const std::string expr =
      "CASE WHEN lower(COALESCE(provider, '')) IN " + std::string(kCloudProviders) + " THEN 'cloud' ELSE 'local' END";
  return expr;
}


struct Bucket {
  std::int64_t calls = 0;
  std::int64_t failures = 0;
  std::vector<std::int64_t> latencies;
  std::map<std::string, std::int64_t> errors;

  AiUsageLatencyFailure finish(std::string tier) {
    AiUsageLatencyFailure out;
    out.tier = std::move(tier);
    out.calls = calls;
    out.failures = failures;
    if (!latencies.empty()) {
      std::ranges::sort(latencies);
      auto at = [&](double q) {
        auto index = static_cast<std::size_t>(std::round(static_cast<double>(latencies.size() - 1) * q));
        return latencies[std::min(index, latencies.size() - 1)];
      };
      out.p50_latency_ms = at(0.5);
      out.p95_latency_ms = at(0.95);
    }
    std::int64_t best = 0;
    for (const auto& [text, n] : errors)
      if (n > best) {
        best = n;
        out.top_error = text;
      }
    return out;
  }
};

}  // namespace

std::string_view cloud_provider_sql_in_list() { return kCloudProviders; }

void AiUsageLatencyFailure::read_json(core::json::ObjectReader& r) {
  r.required("tier", tier)
      .required("calls", calls)
      .optional("p50_latency_ms", p50_latency_ms)
      .optional("p95_latency_ms", p95_latency_ms)
      .required("failures", failures)
      .optional("top_error", top_error);
}

void AiUsageLatencyFailure::write_json(core::json::ObjectWriter& w) const {
  w.field("tier", tier)
      .field("calls", calls)
      .field("p50_latency_ms", p50_latency_ms)
      .field("p95_latency_ms", p95_latency_ms)
      .field("failures", failures)
      .field("top_error", top_error);
}

StoreResult<void> log_ai_call_v2(const ValidatedStore& store, const AiCallRecord& c) {
  auto now = repo_detail::unix_now(store);
  std::string key_source = "unknown";
  if (c.provider) {
    auto baseline = core::org_baseline::load_org_baseline_state(store.clock());
    key_source = std::string(core::org_baseline::key_source_for_provider(baseline, *c.provider));
  }
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto st = (*conn)->prepare(
      "INSERT INTO ai_usage_log (call_source, model_id, provider, tokens_input, tokens_output, "
      "cache_creation_tokens, cache_read_tokens, cache_hit, success, latency_ms, error_message, key_source, "
      "created_at, project_id, credits_micro, client_request_id) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      c.call_source, c.model_id, c.provider, c.tokens_input, c.tokens_output, c.cache_creation_tokens,
      c.cache_read_tokens, c.cache_hit, c.success, c.latency_ms, c.error_message, key_source, now, c.project_id,
      c.credits_micro, core::uuid_v4());
  if (!st) return std::unexpected(st.error());
  auto r = st->run();
  if (!r) return std::unexpected(r.error());
  return {};
}

StoreResult<std::int64_t> get_cloud_token_usage_since(const ValidatedStore& store, std::int64_t since) {
  static const std::string sql =
      "SELECT COALESCE(SUM(COALESCE(tokens_input, 0) + COALESCE(tokens_output, 0)), 0) FROM ai_usage_log "
      "WHERE created_at >= ? AND lower(COALESCE(provider, '')) IN " +
      std::string(kCloudProviders);
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  return (*conn)->query_one<std::int64_t>(sql, since);
}

StoreResult<std::vector<AiUsageLatencyFailure>> get_ai_usage_latency_failures(const ValidatedStore& store,
                                                                              std::optional<std::uint32_t> days) {
  static const std::string sql = "SELECT " + tier_expression() +
                                 " AS tier, latency_ms, success, error_message FROM ai_usage_log "
                                 "WHERE created_at >= ?";
  std::int64_t bound = days ? repo_detail::unix_now(store) - static_cast<std::int64_t>(*days) * 86400 : 0;
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto st = (*conn)->prepare(sql, bound);
  if (!st) {
    if (st.error().text().find("no such table") != std::string::npos) return std::vector<AiUsageLatencyFailure>{};
    return std::unexpected(st.error());
  }
  Bucket cloud, local;
  auto r = st->for_each([&](const Row& row) -> StoreResult<void> {
    auto tier = row.get<std::string>("tier");
    auto latency = row.get<std::optional<std::int64_t>>("latency_ms");
    auto success = row.get<std::int64_t>("success");
    auto error = row.get<std::optional<std::string>>("error_message");
    if (!tier) return std::unexpected(tier.error());
    if (!latency) return std::unexpected(latency.error());
    if (!success) return std::unexpected(success.error());
    if (!error) return std::unexpected(error.error());
    Bucket& b = *tier == "cloud" ? cloud : local;
    ++b.calls;
    if (*latency) b.latencies.push_back(**latency);
    if (*success == 0) {
      ++b.failures;
      if (*error && !(*error)->empty()) ++b.errors[**error];
    }
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return std::vector<AiUsageLatencyFailure>{cloud.finish("cloud"), local.finish("local")};
}

}  // namespace parvix::store
