// Full, queued or no work for the call re-tag passes, and their bookkeeping.
#include "parvix/store/retag.hpp"

#include <limits>

#include <spdlog/spdlog.h>

#include "parvix/core/clock.hpp"
#include "parvix/core/env.hpp"
#include "parvix/core/unicode.hpp"
#include "repo_support.hpp"

namespace parvix::store {

namespace retag {

std::int64_t full_every_secs() {
  constexpr std::int64_t kMaxHours = std::numeric_limits<std::int64_t>::max() / 3600;
  auto hours = core::env::read_int<std::int64_t>("PARVIX_RETAG_FULL_EVERY_HOURS", 1, kMaxHours);
  return hours ? *hours * 3600 : 86400;
}

std::int64_t now_secs() { return std::max<std::int64_t>(0, core::system_clock().unix_seconds()); }

}  // namespace retag

namespace {

bool incremental_planning() {
  auto v = core::env::read("PARVIX_RETAG_INCREMENTAL");
  return !(v && core::unicode::trim(*v) == "0");
}

StoreResult<std::int64_t> counter(Connection& conn, std::string_view name) {
  auto v = PARVIX_TRY(conn.query_optional<std::int64_t>("SELECT seq FROM retag_counters WHERE name = ?", name));
  return v.value_or(0);
}

}  // namespace

StoreResult<RetagPlan> retag_plan(const ValidatedStore& store, std::string_view pass, std::string_view provider) {
  auto conn = PARVIX_TRY(store.acquire());
  RetagPlan plan;
  plan.seen_deals = PARVIX_TRY(counter(*conn, "deals"));
  plan.seen_companies = PARVIX_TRY(counter(*conn, "companies"));
  plan.seen_gong_calls = PARVIX_TRY(counter(*conn, "gong_calls"));
  plan.watermark = PARVIX_TRY(conn->query_one<std::int64_t>("SELECT COALESCE(MAX(id), 0) FROM retag_queue"));
  plan.recheck_participants = true;
  plan.full_run = true;
  if (!incremental_planning()) return plan;

  auto st = PARVIX_TRY(conn->prepare(
      "SELECT deals_seq, companies_seq, gong_calls_seq, last_full_at FROM retag_state WHERE pass = ?", pass));
  if (!PARVIX_TRY(st.step())) return plan;
  auto row = st.row();
  auto deals_seq = PARVIX_TRY(row.get<std::int64_t>(0));
  auto companies_seq = PARVIX_TRY(row.get<std::int64_t>(1));
  auto gong_calls_seq = PARVIX_TRY(row.get<std::int64_t>(2));
  auto last_full_at = PARVIX_TRY(row.get<std::int64_t>(3));
  st = Statement();
  if (deals_seq != plan.seen_deals || repo_detail::unix_now(store) - last_full_at >= retag::full_every_secs())
    return plan;

  plan.full_run = false;
  plan.recheck_participants =
      provider == "gong" && (companies_seq != plan.seen_companies || gong_calls_seq != plan.seen_gong_calls);
  auto queued = PARVIX_TRY(conn->query_one<std::int64_t>(
      "SELECT EXISTS (SELECT 1 FROM retag_queue q JOIN transcripts t ON t.doc_id = q.doc_id"
      " WHERE q.id <= ? AND t.provider = ?)",
      plan.watermark, provider));
  if (queued) {
    plan.scope = RetagPlan::Scope::Queued;
    plan.upto = plan.watermark;
  } else {
    plan.scope = RetagPlan::Scope::Nothing;
  }
  return plan;
}

void finish_retag(const ValidatedStore& store, std::string_view pass, std::string_view provider,
                  const RetagPlan& plan) {
  auto conn = store.acquire();
  if (!conn) {
    spdlog::warn("re-tag: could not save what this run saw; the next run repeats it pass={} error={}", pass,
                 conn.error().text());
    return;
  }
  std::int64_t last_full_at = 0;
  if (plan.full_run) {
    last_full_at = repo_detail::unix_now(store);
  } else if (auto stored = (*conn)->query_optional<std::int64_t>(
                 "SELECT last_full_at FROM retag_state WHERE pass = ?", pass);
             stored && *stored) {
    last_full_at = **stored;
  }
  auto saved = (*conn)->execute(
      "INSERT INTO retag_state (pass, deals_seq, companies_seq, gong_calls_seq, last_full_at) VALUES (?, ?, ?, ?, ?)"
      " ON CONFLICT(pass) DO UPDATE SET deals_seq = excluded.deals_seq, companies_seq = excluded.companies_seq,"
      " gong_calls_seq = excluded.gong_calls_seq, last_full_at = excluded.last_full_at",
      pass, plan.seen_deals, plan.seen_companies, plan.seen_gong_calls, last_full_at);
  if (!saved)
    spdlog::warn("re-tag: could not save what this run saw; the next run repeats it pass={} error={}", pass,
                 saved.error().text());
  auto cleared = (*conn)->execute(
      "DELETE FROM retag_queue WHERE id <= ? AND ("
      " EXISTS (SELECT 1 FROM transcripts t WHERE t.doc_id = retag_queue.doc_id AND t.provider = ?)"
      " OR NOT EXISTS (SELECT 1 FROM transcripts t WHERE t.doc_id = retag_queue.doc_id"
      "  AND t.provider IN ('fathom', 'gong', 'salesforce')))",
      plan.watermark, provider);
  if (!cleared)
    spdlog::warn("re-tag: could not clear the queue; the next run repeats it pass={} error={}", pass,
                 cleared.error().text());
}

}  // namespace parvix::store
