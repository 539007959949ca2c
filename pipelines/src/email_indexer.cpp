// The mail indexer, the re-index routines and the one-time mail backfills.
#include "parvix/pipelines/email_indexer.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <vector>

#include "parvix/core/email_identity.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/pipelines/email_curation.hpp"
#include "parvix/store/email_dedup.hpp"
#include "parvix/store/repo_mail_signals.hpp"
#include "parvix/store/repo_settings.hpp"
#include "parvix/store/sqlite.hpp"
#include "parvix/store/vectors.hpp"

namespace parvix::pipelines::email_indexer {

namespace {

using Exclusions = std::vector<core::VocabularyExclusion>;

// The five columns every re-index routine reads; the body is the mail's body
// artifact when it has text, else its preview.
constexpr std::string_view kRowSelect =
    "SELECT e.id, e.subject, COALESCE(NULLIF(a.content, ''), e.body_preview) AS body_preview, e.from_email, "
    "e.direction FROM emails e LEFT JOIN artifacts a ON e.source_message_id = a.external_id AND a.artifact_type = "
    "'email' ";

struct MailRow {
  std::int64_t id = 0;
  MailTexts texts;
};

store::StoreResult<MailRow> read_mail_row(const store::Row& row) {
  MailRow m;
  m.id = PARVIX_TRY(row.get<std::int64_t>(0));
  m.texts.subject = PARVIX_TRY(row.get<std::optional<std::string>>(1));
  m.texts.body = PARVIX_TRY(row.get<std::optional<std::string>>(2));
  m.texts.from_email = PARVIX_TRY(row.get<std::optional<std::string>>(3));
  m.texts.direction = PARVIX_TRY(row.get<std::optional<std::string>>(4));
  return m;
}

template <class... A>
store::StoreResult<std::vector<MailRow>> query_mail_rows(const store::ValidatedStore& store, const std::string& sql,
                                                        const A&... args) {
  auto conn = PARVIX_TRY(store.acquire());
  auto st = PARVIX_TRY(conn->prepare(sql, args...));
  std::vector<MailRow> rows;
  auto done = st.for_each([&](const store::Row& row) -> store::StoreResult<void> {
    rows.push_back(PARVIX_TRY(read_mail_row(row)));
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return rows;
}

bool is_blank_mail(const MailTexts& m) {
  return (!m.subject || m.subject->empty()) && (!m.body || m.body->empty());
}

std::optional<std::string_view> view(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::string_view(*s);
}

store::StoreResult<Exclusions> load_exclusions(const store::ValidatedStore& store) {
  auto settings = PARVIX_TRY(store::get_settings(store));
  return std::move(settings.vocabulary_exclusions);
}

}  // namespace

bool is_outgoing(std::optional<std::string_view> direction) {
  return direction && direction->size() == 8 && core::unicode::ascii_iequals(*direction, "outgoing");
}

void index_email(const store::ValidatedStore& store, std::int64_t email_id, const MailTexts& mail) {
  Exclusions exclusions;
  if (auto loaded = load_exclusions(store))
    exclusions = std::move(*loaded);
  else
    spdlog::debug("email_indexer: settings load failed: {} — proceeding with no vocab scrub", loaded.error().text());
  index_email_with_exclusions(store, exclusions, email_id, mail);
}

void index_email_with_exclusions(const store::ValidatedStore& store,
                                 std::span<const core::VocabularyExclusion> exclusions, std::int64_t email_id,
                                 const MailTexts& mail) {
  const auto features =
      email_curation::extract_stored_features(view(mail.subject), view(mail.body), view(mail.from_email), exclusions);
  std::optional<std::string> preview;
  if (!features.clean_body_preview.empty())
    preview = std::string(core::unicode::prefix_chars(features.clean_body_preview, kPreviewChars));
  const bool outgoing = is_outgoing(view(mail.direction));
  const auto identity =
      core::email_identity::compute_email_identity(mail.subject.value_or(""), mail.body.value_or(""), outgoing);

  store::EmailFeaturesInput row;
  row.email_id = email_id;
  row.is_auto = features.is_auto;
  row.thread_key = features.thread_key;
  row.new_content_chars = static_cast<std::int64_t>(features.new_content_chars);
  row.has_commitment = features.has_commitment;
  row.has_dollar = features.has_dollar;
  row.has_date = features.has_date;
  row.clean_body_preview = std::move(preview);
  row.is_sentiment_signal = features.is_sentiment_signal;
  row.is_issue_signal = features.is_issue_signal;
  row.is_late_stage_signal = features.is_late_stage_signal;
  row.extractor_version = kExtractorVersion;
  row.content_fingerprint = identity.identity;
  if (auto r = store::upsert_email_features(store, row); !r)
    spdlog::warn("email_indexer: feature persist failed for email_id={}: {}", email_id, r.error().text());

  if (auto r = store::set_email_body_checksum(store, email_id, identity.body_hash); !r)
    spdlog::warn("email_indexer: body_checksum persist failed for email_id={}: {}", email_id, r.error().text());

  auto outcome = store::resolve_email_duplicates_for(store, email_id);
  if (!outcome) {
    spdlog::warn("email_indexer: dedup resolve failed for email_id={}: {}", email_id, outcome.error().text());
  } else if (outcome->marked != 0 || outcome->unmarked != 0) {
    spdlog::info("email dedup: group reconciled email_id={} mode={} group_size={} survivor={} marked={} unmarked={}",
                 email_id, outcome->mode, outcome->group_size,
                 outcome->survivor ? std::to_string(*outcome->survivor) : std::string("none"), outcome->marked,
                 outcome->unmarked);
  }
}

void ReindexSummary::read_json(core::json::ObjectReader& r) {
  r.defaulted("scanned", scanned).defaulted("indexed", indexed).defaulted("skipped", skipped);
}

void ReindexSummary::write_json(core::json::ObjectWriter& w) const {
  w.field("scanned", scanned).field("indexed", indexed).field("skipped", skipped);
}

std::expected<ReindexSummary, std::string> reindex_all_emails(const store::ValidatedStore& store) {
  Exclusions exclusions;
  if (auto loaded = load_exclusions(store))
    exclusions = std::move(*loaded);
  else
    spdlog::warn("reindex_all_emails: settings load failed: {} — proceeding with no vocab scrub",
                 loaded.error().text());
  ReindexSummary summary;
  std::int64_t cursor = 0;
  const std::string sql = std::string(kRowSelect) + fmt::format("WHERE e.id > ? ORDER BY e.id ASC LIMIT {}", kReindexPage);
  for (;;) {
    auto page = query_mail_rows(store, sql, cursor);
    if (!page) return std::unexpected("reindex_all_emails: batch query failed: " + page.error().text());
    if (page->empty()) break;
    summary.scanned += page->size();
    cursor = page->back().id;
    for (const auto& m : *page) {
      if (is_blank_mail(m.texts)) {
        ++summary.skipped;
        continue;
      }
      index_email_with_exclusions(store, exclusions, m.id, m.texts);
      ++summary.indexed;
    }
  }
  spdlog::info("reindex_all_emails complete scanned={} indexed={} skipped={}", summary.scanned, summary.indexed,
               summary.skipped);
  return summary;
}

std::expected<ReindexSummary, std::string> reindex_project_emails(const store::ValidatedStore& store,
                                                                  std::int64_t project_id) {
  Exclusions exclusions;
  if (auto loaded = load_exclusions(store))
    exclusions = std::move(*loaded);
  else
    spdlog::warn("reindex_project_emails: settings load failed: {} — proceeding with no vocab scrub",
                 loaded.error().text());
  const std::string sql =
      std::string(kRowSelect) + "INNER JOIN email_project_tags ept ON ept.email_id = e.id WHERE ept.project_id = ?";
  auto rows = query_mail_rows(store, sql, project_id);
  if (!rows) return std::unexpected("reindex_project_emails: query failed: " + rows.error().text());
  ReindexSummary summary;
  summary.scanned = rows->size();
  for (const auto& m : *rows) {
    if (is_blank_mail(m.texts)) {
      ++summary.skipped;
      continue;
    }
    index_email_with_exclusions(store, exclusions, m.id, m.texts);
    index_email_signals(store, m.id, view(m.texts.subject), view(m.texts.body));
    ++summary.indexed;
  }
  spdlog::info("reindex_project_emails complete project_id={} scanned={} indexed={} skipped={}", project_id,
               summary.scanned, summary.indexed, summary.skipped);
  return summary;
}

std::uint64_t index_and_resolve_email_ids(const store::ValidatedStore& store, std::span<const std::int64_t> ids) {
  if (ids.empty()) return 0;
  Exclusions exclusions;
  if (auto loaded = load_exclusions(store)) exclusions = std::move(*loaded);
  std::uint64_t count = 0;
  for (std::size_t start = 0; start < ids.size(); start += kIdChunk) {
    const auto chunk = ids.subspan(start, std::min(kIdChunk, ids.size() - start));
    std::string sql = std::string(kRowSelect) + "WHERE e.id IN (";
    for (std::size_t i = 0; i < chunk.size(); ++i) sql += i == 0 ? "?" : ",?";
    sql += ")";
    auto rows = [&]() -> store::StoreResult<std::vector<MailRow>> {
      auto conn = PARVIX_TRY(store.acquire());
      auto st = PARVIX_TRY(store::email_dedup::bind_all(conn->prepare(sql), chunk));
      std::vector<MailRow> out;
      auto done = st.for_each([&](const store::Row& row) -> store::StoreResult<void> {
        out.push_back(PARVIX_TRY(read_mail_row(row)));
        return {};
      });
      if (!done) return std::unexpected(done.error());
      return out;
    }();
    if (!rows) {
      spdlog::warn("index_and_resolve_email_ids: batch query failed: {}", rows.error().text());
      continue;
    }
    for (const auto& m : *rows) {
      index_email_with_exclusions(store, exclusions, m.id, m.texts);
      ++count;
    }
  }
  return count;
}

void email_dedup_backfill_with_marker(const store::ValidatedStore& store, std::string_view base_name) {
  const auto mode = store::email_dedup::email_dedup_mode();
  if (mode == store::EmailDedupMode::Off) return;
  const std::string marker = fmt::format("{}_{}", base_name, store::email_dedup_mode_name(mode));
  auto exists = store.app_migration_run_exists(marker);
  if (!exists) {
    spdlog::warn("email_dedup_backfill_once: marker check failed: {}", exists.error().text());
    return;
  }
  if (*exists) return;
  spdlog::info("email_dedup_backfill_once: starting identity + duplicate backfill marker={}", marker);
  auto summary = reindex_all_emails(store);
  if (!summary) {
    spdlog::warn("email_dedup_backfill_once: reindex failed: {}", summary.error());
    return;
  }
  std::int64_t links = 0;
  std::int64_t groups = 0;
  if (auto conn = store.acquire()) {
    auto st = (*conn)->prepare("SELECT COUNT(*), COUNT(DISTINCT dst_email_id) FROM email_supersedes");
    if (st && st->step().value_or(false)) {
      links = st->row().get<std::int64_t>(0).value_or(0);
      groups = st->row().get<std::int64_t>(1).value_or(0);
    }
  }
  if (auto r = store.record_app_migration_run(marker, "email_dedup_backfill"); !r)
    spdlog::warn("email_dedup_backfill_once: marker write failed: {}", r.error().text());
  spdlog::info("email_dedup_backfill_once: complete scanned={} indexed={} duplicate_links={} duplicate_groups={}",
               summary->scanned, summary->indexed, links, groups);
}

void email_reembed_quote_heavy_once(const store::ValidatedStore& store, std::string_view marker) {
  auto exists = store.app_migration_run_exists(marker);
  if (!exists) {
    spdlog::warn("email_reembed_quote_heavy_once: marker check failed: {}", exists.error().text());
    return;
  }
  if (*exists) return;
  auto candidates = [&]() -> store::StoreResult<std::vector<std::int64_t>> {
    auto conn = PARVIX_TRY(store.acquire());
    auto st = PARVIX_TRY(conn->prepare(
        "SELECT e.id FROM emails e JOIN email_vectors_raw v ON v.email_id = e.id "
        "JOIN email_features ef ON ef.email_id = e.id "
        "LEFT JOIN artifacts a ON a.external_id = e.source_message_id AND a.artifact_type = 'email' "
        "WHERE ef.new_content_chars > 0 "
        "AND LENGTH(COALESCE(NULLIF(a.content, ''), e.body_preview, '')) > 2 * ef.new_content_chars "
        "AND LENGTH(COALESCE(NULLIF(a.content, ''), e.body_preview, '')) - ef.new_content_chars > 500 "
        "AND NOT EXISTS (SELECT 1 FROM email_supersedes s WHERE s.src_email_id = e.id AND s.link_type = "
        "'supersedes')"));
    std::vector<std::int64_t> ids;
    auto done = st.for_each([&](const store::Row& row) -> store::StoreResult<void> {
      ids.push_back(PARVIX_TRY(row.get<std::int64_t>(0)));
      return {};
    });
    if (!done) return std::unexpected(done.error());
    return ids;
  }();
  if (!candidates) {
    spdlog::warn("email_reembed_quote_heavy_once: candidate query failed: {}", candidates.error().text());
    return;
  }
  std::uint64_t deleted = 0;
  for (auto id : *candidates) {
    if (auto r = store::delete_email_vector(store, id); !r)
      spdlog::warn("email_reembed_quote_heavy_once: vector delete failed for {}: {}", id, r.error().text());
    else
      ++deleted;
  }
  if (auto r = store.record_app_migration_run(marker, "reembed_quote_heavy_emails"); !r)
    spdlog::warn("email_reembed_quote_heavy_once: marker write failed: {}", r.error().text());
  spdlog::info(
      "email_reembed_quote_heavy_once: quote-heavy vectors dropped — embedding catch-up will re-embed with clean "
      "bodies candidates={} deleted={}",
      candidates->size(), deleted);
}

}  // namespace parvix::pipelines::email_indexer
