// The data repairs run by `migrate` after the built-in seeds.
#include "parvix/store/data_repairs.hpp"

#include <chrono>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "parvix/core/unicode.hpp"
#include "parvix/store/issue_topic.hpp"
#include "parvix/store/seeds.hpp"
#include "parvix/store/transcript_retag.hpp"
#include "repo_support.hpp"

namespace parvix::store {

namespace {

constexpr std::int64_t kTopicBatch = 1000;
constexpr std::int64_t kStrandedLimit = 10'000;

template <class T>
std::unexpected<StoreError> pass(const StoreResult<T>& r) {
  return std::unexpected(r.error());
}

// Inserts the addresses of one mail as recipients of one type where missing.
StoreResult<std::int64_t> insert_recipients(Transaction& tx, std::int64_t email_id, std::string_view type,
                                            const std::vector<std::string>& addresses) {
  std::int64_t inserted = 0;
  for (const auto& address : addresses) {
    auto n = tx->execute(
        "INSERT INTO email_recipients (email_id, recipient_type, name, email) SELECT ?1, ?2, NULL, ?3 "
        "WHERE NOT EXISTS (SELECT 1 FROM email_recipients WHERE email_id = ?1 AND recipient_type = ?2 "
        "AND lower(email) = ?3)",
        email_id, type, address);
    if (!n) return pass(n);
    inserted += *n;
  }
  return inserted;
}

}  // namespace

std::vector<std::string> split_recipient_addresses(std::string_view field) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= field.size()) {
    auto end = field.find_first_of(",;", start);
    if (end == std::string_view::npos) end = field.size();
    auto piece = core::unicode::to_lower(core::unicode::trim(field.substr(start, end - start)));
    // "Name <address>" keeps the address only.
    auto open = piece.rfind('<');
    if (open != std::string::npos) {
      auto close = piece.find('>', open);
      if (close != std::string::npos) piece = std::string(core::unicode::trim(piece.substr(open + 1, close - open - 1)));
    }
    if (!piece.empty() && piece.find('@') != std::string::npos) out.push_back(std::move(piece));
    start = end + 1;
  }
  return out;
}

StoreResult<void> backfill_email_recipients(const ValidatedStore& store) {
  if (auto r = ensure_seed_history_table(store); !r) return r;
  auto done = has_seeded(store, kRecipientsBackfillSeedKey);
  if (!done) return pass(done);
  if (*done) return {};

  struct Pending {
    std::int64_t id;
    std::vector<std::string> to, cc;
  };
  std::vector<Pending> pending;
  {
    auto conn = store.acquire();
    if (!conn) return pass(conn);
    auto st = (*conn)->prepare(
        "SELECT e.id AS id, a.to_field AS to_field, a.cc_field AS cc_field FROM emails e "
        "JOIN artifacts a ON a.external_id = e.source_message_id AND a.artifact_type = 'email' "
        "WHERE a.to_field IS NOT NULL OR a.cc_field IS NOT NULL");
    if (!st) return pass(st);
    auto r = st->for_each([&](const Row& row) -> StoreResult<void> {
      Pending p{};
      std::optional<std::string> to, cc;
      std::optional<StoreError> e;
      (void)(repo_detail::read_named(row, "id", p.id, e) && repo_detail::read_named(row, "to_field", to, e) &&
             repo_detail::read_named(row, "cc_field", cc, e));
      if (e) return std::unexpected(*e);
      if (to) p.to = split_recipient_addresses(*to);
      if (cc) p.cc = split_recipient_addresses(*cc);
      if (!p.to.empty() || !p.cc.empty()) pending.push_back(std::move(p));
      return {};
    });
    if (!r) return r;
  }

  std::int64_t rows = 0;
  for (const auto& p : pending) {
    auto conn = store.acquire();
    if (!conn) return pass(conn);
    auto tx = Transaction::begin(**conn);
    if (!tx) return pass(tx);
    auto to = insert_recipients(*tx, p.id, "to", p.to);
    if (!to) return pass(to);
    auto cc = insert_recipients(*tx, p.id, "cc", p.cc);
    if (!cc) return pass(cc);
    if (auto c = tx->commit(); !c) return c;
    rows += *to + *cc;
  }

  auto now = repo_detail::checked_unix_now(store.clock());
  if (!now) return pass(now);
  if (auto r = mark_seeded(store, kRecipientsBackfillSeedKey, *now); !r) return r;
  if (rows > 0) spdlog::info("Backfilled email_recipients from artifacts.to_field/cc_field rows={}", rows);
  return {};
}

StoreResult<void> backfill_issue_canonical_topics(const ValidatedStore& store) {
  // Rows whose text yields no topic stay NULL; the id cursor keeps them from
  // being read again, so the loop always ends.
  std::int64_t after = 0;
  for (;;) {
    auto conn = store.acquire();
    if (!conn) return pass(conn);
    std::vector<std::pair<std::int64_t, std::string>> batch;
    {
      auto st = (*conn)->prepare(
          "SELECT id, issue_text FROM graph_b_issues WHERE canonical_topic IS NULL AND id > ? ORDER BY id LIMIT ?",
          after, kTopicBatch);
      if (!st) return pass(st);
      auto r = st->for_each([&](const Row& row) -> StoreResult<void> {
        auto id = row.get<std::int64_t>("id");
        if (!id) return pass(id);
        auto text = row.get<std::string>("issue_text");
        if (!text) return pass(text);
        batch.emplace_back(*id, std::move(*text));
        return {};
      });
      if (!r) return r;
    }
    if (batch.empty()) return {};
    auto tx = Transaction::begin(**conn);
    if (!tx) return pass(tx);
    for (const auto& [id, text] : batch) {
      auto u = (*tx)->execute("UPDATE graph_b_issues SET canonical_topic = ? WHERE id = ?", canonicalize_issue_text(text),
                           id);
      if (!u) return pass(u);
    }
    if (auto c = tx->commit(); !c) return c;
    after = batch.back().first;
    if (static_cast<std::int64_t>(batch.size()) < kTopicBatch) return {};
  }
}

void backfill_channel_partner_tagging(const ValidatedStore& store) {
  if (!transcript_retag_available()) {
    spdlog::debug("channel-partner backfill: transcript retag is not available in this build; skipped");
  } else {
    auto gong = bulk_retag_gong_transcripts_for_mapped_deals(store);
    if (!gong) {
      spdlog::warn("channel-partner backfill: Gong retag failed error={}", gong.error().text());
    } else if (*gong > 0) {
      spdlog::info("channel-partner backfill: linked Gong transcripts to mapped deals linked={}", *gong);
    }
    auto fathom = bulk_retag_fathom_transcripts_for_mapped_deals(store);
    if (!fathom) {
      spdlog::warn("channel-partner backfill: Fathom retag failed error={}", fathom.error().text());
    } else if (*fathom > 0) {
      spdlog::info("channel-partner backfill: linked Fathom transcripts to mapped deals linked={}", *fathom);
    }
  }

  auto conn = store.acquire();
  StoreResult<std::int64_t> removed = conn ? (*conn)->execute(
      "DELETE FROM transcript_project_tags AS w WHERE w.reason_code = 'identifier:weak_match' AND w.auto_tagged = 1 "
      "AND EXISTS (SELECT 1 FROM transcript_project_tags l WHERE l.doc_id = w.doc_id "
      "AND (l.reason_code LIKE 'gong_%link' OR l.reason_code LIKE 'fathom_%link')) "
      "AND NOT EXISTS (SELECT 1 FROM transcript_project_tags l WHERE l.doc_id = w.doc_id "
      "AND l.project_id IS w.project_id AND (l.reason_code LIKE 'gong_%link' OR l.reason_code LIKE 'fathom_%link'))")
                                           : pass(conn);
  if (!removed) {
    spdlog::warn("channel-partner backfill: weak-match cleanup failed error={}", removed.error().text());
  } else if (*removed > 0) {
    spdlog::info("channel-partner backfill: removed superseded weak-match tags removed={}", *removed);
  }
}

StoreResult<void> backfill_dedupe_duplicate_transcripts(const ValidatedStore& store) {
  return store.run_one_time_job(kTranscriptDedupeMarker, "dedupe_duplicate_transcripts", [&]() -> StoreResult<void> {
    auto conn = store.acquire();
    if (!conn) return pass(conn);
    const auto now = repo_detail::unix_now(store);
    std::optional<StoreError> failed;
    auto superseded = (*conn)->execute(
        "INSERT OR IGNORE INTO document_links (src_doc_id, dst_doc_id, link_type, confidence, metadata_json, "
        "created_at) "
        "SELECT doc_id, canonical_doc_id, 'supersedes', 1.0, '{\"reason\":\"duplicate_meeting_dedupe\"}', ? FROM ("
        "  SELECT t.doc_id AS doc_id,"
        "    FIRST_VALUE(t.doc_id) OVER w AS canonical_doc_id,"
        "    ROW_NUMBER() OVER w AS rn"
        "  FROM transcripts t LEFT JOIN documents d ON d.doc_id = t.doc_id"
        "  WHERE t.meeting_start_at IS NOT NULL AND t.duration_seconds IS NOT NULL AND t.duration_seconds > 0"
        "  WINDOW w AS (PARTITION BY t.meeting_start_at, t.duration_seconds, lower(trim(COALESCE(d.title, '')))"
        "    ORDER BY CASE WHEN t.provider = 'fathom' THEN 0 ELSE 1 END,"
        "      CASE WHEN t.transcript_text IS NOT NULL AND t.transcript_text <> '' THEN 0 ELSE 1 END,"
        "      t.doc_id ASC"
        "    ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING)"
        ") WHERE rn > 1 AND doc_id <> canonical_doc_id",
        now);
    if (!superseded) {
      spdlog::warn("transcript dedupe: supersedes-link insert failed error={}", superseded.error().text());
      failed = superseded.error();
    }
    // Only tags the tagger made are dropped: a tag the user set stays.
    auto removed = (*conn)->execute(
        "DELETE FROM transcript_project_tags WHERE auto_tagged = 1 AND doc_id IN "
        "(SELECT src_doc_id FROM document_links WHERE link_type = 'supersedes')");
    if (!removed) {
      spdlog::warn("transcript dedupe: superseded-tag cleanup failed error={}", removed.error().text());
      failed = removed.error();
    }
    const auto s = superseded.value_or(0);
    const auto t = removed.value_or(0);
    if (s > 0 || t > 0)
      spdlog::info("transcript dedupe: collapsed duplicate meeting copies (Gong/Fathom/import) superseded={} "
                   "tags_removed={}",
                   s, t);
    if (failed) return std::unexpected(*failed);
    return {};
  });
}

StoreResult<void> regenerate_signals_once(const ValidatedStore& store) {
  return store.run_one_time_job(kRegenerateSignalsMarker, "regenerate_signals", [&]() -> StoreResult<void> {
    auto conn = store.acquire();
    if (!conn) return pass(conn);
    auto cleared = (*conn)->execute("DELETE FROM deal_score_fingerprints");
    if (!cleared) return pass(cleared);
    spdlog::info(
        "regenerate_signals_once: cleared scoring fingerprints — active deals will re-derive signals from existing "
        "claims on the next ticks (no email/transcript re-extraction) cleared_fingerprints={}",
        *cleared);
    return {};
  });
}

StoreResult<void> recover_stranded_unextracted_emails_once(const ValidatedStore& store) {
  return store.run_one_time_job(kRecoverStrandedEmailsMarker, "recover_stranded_emails", [&]() -> StoreResult<void> {
    auto conn = store.acquire();
    if (!conn) return pass(conn);
    auto reset = (*conn)->execute(
        "UPDATE emails SET processing_status = 'pending' WHERE id IN ("
        "SELECT e.id FROM emails e WHERE e.processing_status = 'processed' "
        "AND NOT EXISTS (SELECT 1 FROM graph_a_observations o WHERE o.email_id = e.id) "
        "AND NOT EXISTS (SELECT 1 FROM graph_a_candidates c WHERE c.email_id = e.id) "
        "AND NOT EXISTS (SELECT 1 FROM graph_b_processed g WHERE g.email_id = e.id AND g.next_retry_at IS NULL) "
        "AND NOT EXISTS (SELECT 1 FROM email_supersedes s WHERE s.src_email_id = e.id AND s.link_type = 'supersedes') "
        "LIMIT ?)",
        kStrandedLimit);
    if (!reset) return pass(reset);
    spdlog::info(
        "recover_stranded_unextracted_emails_once: reset stranded emails to 'pending' — Graph A will rebuild and "
        "they re-enter the Graph B backlog (drained per-cycle with backoff) reset_emails={}",
        *reset);
    return {};
  });
}

StoreResult<void> run_data_repairs(const ValidatedStore& store) {
  if (auto r = backfill_email_recipients(store); !r) {
    spdlog::warn("recipients backfill: failed; it runs again at the next start error={}", r.error().text());
    return r;
  }
  if (auto r = backfill_issue_canonical_topics(store); !r) {
    spdlog::warn("topic backfill: failed; it runs again at the next start error={}", r.error().text());
    return r;
  }
  backfill_channel_partner_tagging(store);
  if (auto r = backfill_dedupe_duplicate_transcripts(store); !r) return r;
  if (auto r = regenerate_signals_once(store); !r) return r;
  return recover_stranded_unextracted_emails_once(store);
}

}  // namespace parvix::store
