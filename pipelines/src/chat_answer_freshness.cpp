// The freshness assessment of a project-scoped chat context.
#include "parvix/pipelines/chat_answer_freshness.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <charconv>
#include <unordered_set>

#include "parvix/core/env.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/store/telemetry_sink.hpp"

namespace parvix::pipelines::chat::answer {

namespace {

constexpr std::int64_t kProjectEmailScanLimit = 400;

constexpr std::string_view kProjectEmailScanSql = R"(
    SELECT e.id AS id, e.effective_ts AS ts,
           EXISTS(SELECT 1 FROM email_vectors_raw v WHERE v.email_id = e.id) AS has_vector
    FROM emails e
    LEFT JOIN email_project_tags ept ON ept.email_id = e.id
    LEFT JOIN documents d ON d.external_id = e.source_message_id AND d.doc_type = 'email'
    LEFT JOIN email_features ef ON ef.email_id = e.id
    WHERE (ept.project_id = ? OR d.project_id = ?)
      AND COALESCE(ef.is_auto, 0) = 0
      AND COALESCE(ef.new_content_chars, 1) > 0
      AND NOT EXISTS (
          SELECT 1 FROM email_supersedes es
          WHERE es.src_email_id = e.id AND es.link_type = 'supersedes'
      )
    GROUP BY e.id
    ORDER BY e.effective_ts DESC, e.id DESC
    LIMIT ?)";

constexpr std::string_view kLatestBriefSql =
    "SELECT MAX(generated_at) AS g FROM proactive_insights\n"
    "    WHERE project_id = ? AND insight_type = 'deal_brief'";

// An optional sign, then digits, nothing else.
std::optional<std::int64_t> read_signed_decimal(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

struct MailRow {
  std::int64_t id = 0;
  std::int64_t ts = 0;
  bool has_vector = false;
};

store::StoreResult<std::vector<MailRow>> scan_project_mails(const store::ValidatedStore& store,
                                                            std::int64_t project_id) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto st = (*conn)->prepare(kProjectEmailScanSql, project_id, project_id, kProjectEmailScanLimit);
  if (!st) return std::unexpected(st.error());
  std::vector<MailRow> rows;
  auto done = st->for_each([&](const store::Row& row) {
    // A column that cannot be read counts as 0 (false for has_vector).
    rows.push_back({row.get<std::int64_t>("id").value_or(0), row.get<std::int64_t>("ts").value_or(0),
                    row.get<std::int64_t>("has_vector").value_or(0) != 0});
  });
  if (!done) return std::unexpected(done.error());
  return rows;
}

std::optional<std::int64_t> latest_brief_at(const store::ValidatedStore& store, std::int64_t project_id) {
  auto conn = store.acquire();
  if (!conn) return std::nullopt;
  auto g = (*conn)->query_optional<std::optional<std::int64_t>>(kLatestBriefSql, project_id);
  if (!g || !*g) return std::nullopt;
  return **g;
}

}  // namespace

void ContextFreshness::read_json(core::json::ObjectReader& r) {
  r.required("project_id", project_id)
      .required("deep_context", deep_context)
      .required("full_corpus", full_corpus)
      .required("selected_chunks", selected_chunks)
      .required("context_email_count", context_email_count)
      .required("context_transcript_count", context_transcript_count)
      .optional("newest_context_email_ts", newest_context_email_ts)
      .optional("newest_project_email_ts", newest_project_email_ts)
      .required("project_email_count", project_email_count)
      .required("newer_emails_not_in_context", newer_emails_not_in_context)
      .required("emails_missing_vectors", emails_missing_vectors)
      .optional("brief_age_secs", brief_age_secs)
      .required("lag_secs", lag_secs);
}

void ContextFreshness::write_json(core::json::ObjectWriter& w) const {
  w.field("project_id", project_id)
      .field("deep_context", deep_context)
      .field("full_corpus", full_corpus)
      .field("selected_chunks", selected_chunks)
      .field("context_email_count", context_email_count)
      .field("context_transcript_count", context_transcript_count)
      .field("newest_context_email_ts", newest_context_email_ts)
      .field("newest_project_email_ts", newest_project_email_ts)
      .field("project_email_count", project_email_count)
      .field("newer_emails_not_in_context", newer_emails_not_in_context)
      .field("emails_missing_vectors", emails_missing_vectors)
      .field("brief_age_secs", brief_age_secs)
      .field("lag_secs", lag_secs);
}

bool freshness_trace_enabled() {
  const auto raw = core::env::read("PARVIX_CHAT_FRESHNESS_TRACE");
  return !raw || core::unicode::trim(*raw) != "0";
}

std::optional<ContextFreshness> assess_project_freshness(const store::ValidatedStore& store, std::int64_t project_id,
                                                         const std::vector<retrieval::types::ChatChunk>& chunks,
                                                         bool deep_context, bool full_corpus) {
  if (!freshness_trace_enabled()) return std::nullopt;

  ContextFreshness f;
  f.project_id = project_id;
  f.deep_context = deep_context;
  f.full_corpus = full_corpus;
  f.selected_chunks = chunks.size();

  std::unordered_set<std::int64_t> context_ids;
  for (const auto& c : chunks) {
    if (c.source_type == "transcript") ++f.context_transcript_count;
    if (c.source_type != "email") continue;
    if (auto id = read_signed_decimal(c.source_id)) context_ids.insert(*id);
    if (c.created_at >= 1) f.newest_context_email_ts = std::max(f.newest_context_email_ts.value_or(c.created_at), c.created_at);
  }
  f.context_email_count = context_ids.size();

  auto rows = scan_project_mails(store, project_id);
  if (!rows) {
    spdlog::debug("chat freshness: project email scan failed error={} project_id={}", rows.error().text(), project_id);
    return std::nullopt;
  }
  const std::int64_t newest_context = f.newest_context_email_ts.value_or(0);
  for (const auto& row : *rows) {
    if (!f.newest_project_email_ts) f.newest_project_email_ts = row.ts;
    if (!row.has_vector) ++f.emails_missing_vectors;
    if (row.ts > newest_context && !context_ids.contains(row.id)) ++f.newer_emails_not_in_context;
  }
  f.project_email_count = static_cast<std::int64_t>(rows->size());

  const std::int64_t now = store.clock().unix_seconds();
  if (auto g = latest_brief_at(store, project_id)) f.brief_age_secs = std::max<std::int64_t>(0, now - *g);

  std::int64_t lag = 0;
  if (!f.newest_project_email_ts) {
    lag = 0;
  } else if (f.newest_context_email_ts) {
    lag = *f.newest_project_email_ts - *f.newest_context_email_ts;
  } else if (f.newer_emails_not_in_context > 0) {
    lag = now - *f.newest_project_email_ts;
  }
  f.lag_secs = std::max<std::int64_t>(0, lag);

  spdlog::info(
      "chat freshness project_id={} deep_context={} full_corpus={} selected_chunks={} context_emails={} "
      "project_emails={} newer_not_in_context={} missing_vectors={} lag_secs={}",
      f.project_id, f.deep_context, f.full_corpus, f.selected_chunks, f.context_email_count, f.project_email_count,
      f.newer_emails_not_in_context, f.emails_missing_vectors, f.lag_secs);

  const char* level = f.newer_emails_not_in_context > 0 ? "warn" : "info";
  (void)store::telemetry_sink::record(store.pool(), "chat_freshness", level, "chat_freshness",
                                      core::json::to_compact(f), now);
  return f;
}

}  // namespace parvix::pipelines::chat::answer
