// Duplicate verdicts: supersession links, and in enforce mode the move of the
// losers' tags, recipients and statuses onto the survivor.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <map>
#include <set>

#include "parvix/core/json.hpp"
#include "parvix/store/email_dedup.hpp"
#include "parvix/store/vectors.hpp"
#include "repo_support.hpp"

namespace parvix::store {

namespace {

using Ids = std::span<const std::int64_t>;

template <class F>
StoreResult<void> for_each_chunk(Ids ids, F&& fn) {
  for (std::size_t start = 0; start < ids.size(); start += repo_detail::kInListChunk) {
    auto chunk = ids.subspan(start, std::min(repo_detail::kInListChunk, ids.size() - start));
    PARVIX_TRY(fn(chunk));
  }
  return {};
}

// Runs `sql` with "(in)" replaced by an IN list of the chunk, bound once or twice.
StoreResult<Statement> prepare_in(Connection& conn, std::string_view sql, Ids chunk, bool twice = false) {
  std::string text(sql);
  const auto marks = "(" + repo_detail::placeholders(chunk.size()) + ")";
  for (std::size_t at; (at = text.find("(in)")) != std::string::npos;) text.replace(at, 4, marks);
  auto st = email_dedup::bind_all(conn.prepare(text), chunk, 1);
  if (twice) st = email_dedup::bind_all(std::move(st), chunk, static_cast<int>(chunk.size()) + 1);
  return st;
}

double tier_confidence(std::string_view tier) {
  if (tier == kTierMessageId) return 1.0;
  if (tier == kTierContent) return 0.9;
  return 0.7;
}

std::string link_metadata(const DedupLoser& loser) {
  core::json::Ordered meta = core::json::Ordered::object();
  meta["evidence"] = loser.evidence;
  meta["tier"] = loser.tier;
  return core::json::dump_compact(meta);
}

// The "supersedes" links touching the group whose source is no longer a loser,
// in the order read.
StoreResult<std::vector<std::pair<std::int64_t, std::int64_t>>> stale_links(Connection& conn, Ids group_ids,
                                                                            const std::set<std::int64_t>& losers) {
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  std::set<std::pair<std::int64_t, std::int64_t>> seen;
  PARVIX_TRY(for_each_chunk(group_ids, [&](Ids chunk) -> StoreResult<void> {
    auto st = PARVIX_TRY(prepare_in(conn,
                                    "SELECT src_email_id, dst_email_id FROM email_supersedes WHERE link_type = "
                                    "'supersedes' AND (src_email_id IN (in) OR dst_email_id IN (in))",
                                    chunk, true));
    return st.for_each([&](const Row& row) -> StoreResult<void> {
      auto src = PARVIX_TRY(row.get<std::int64_t>(0));
      auto dst = PARVIX_TRY(row.get<std::int64_t>(1));
      if (!losers.contains(src) && seen.insert({src, dst}).second) out.emplace_back(src, dst);
      return {};
    });
  }));
  return out;
}

// A released copy gets its former survivor's tags back and is processed again.
StoreResult<void> release(Connection& conn, std::int64_t src, std::int64_t dst, std::int64_t now) {
  PARVIX_TRY(
      conn.execute("INSERT OR IGNORE INTO email_project_tags (email_id, project_id, confidence, auto_tagged, "
                   "reason_code, created_at) "
                   "SELECT ?, project_id, confidence, auto_tagged, 'dedup_unmark_restore', ? FROM email_project_tags "
                   "WHERE email_id = ? AND project_id IS NOT NULL",
                   src, now, dst));
  PARVIX_TRY(conn.execute(
      "UPDATE emails SET processing_status = 'pending' WHERE id = ? AND processing_status = 'skipped_duplicate'", src));
  return {};
}

template <class T>
void keep_max(std::optional<T>& acc, const std::optional<T>& v) {
  if (v && (!acc || *v > *acc)) acc = v;
}

// Every project of the losers' tags lands on the survivor, with the strongest
// confidence and automatic flag among them; the losers' tags go.
StoreResult<void> union_tags(Connection& conn, Ids loser_ids, std::int64_t survivor_id, std::int64_t now) {
  struct Best {
    std::optional<double> confidence;
    std::optional<std::int64_t> auto_tagged;
  };
  std::map<std::int64_t, Best> projects;
  PARVIX_TRY(for_each_chunk(loser_ids, [&](Ids chunk) -> StoreResult<void> {
    auto st = PARVIX_TRY(prepare_in(conn,
                                    "SELECT project_id, MAX(confidence), MAX(auto_tagged) FROM email_project_tags "
                                    "WHERE email_id IN (in) AND project_id IS NOT NULL GROUP BY project_id",
                                    chunk));
    return st.for_each([&](const Row& row) -> StoreResult<void> {
      auto& best = projects[PARVIX_TRY(row.get<std::int64_t>(0))];
      keep_max(best.confidence, PARVIX_TRY(row.get<std::optional<double>>(1)));
      keep_max(best.auto_tagged, PARVIX_TRY(row.get<std::optional<std::int64_t>>(2)));
      return {};
    });
  }));
  for (const auto& [project_id, best] : projects) {
    PARVIX_TRY(conn.execute(
        "INSERT OR IGNORE INTO email_project_tags (email_id, project_id, confidence, auto_tagged, reason_code, "
        "created_at) VALUES (?, ?, ?, ?, 'dedup_union', ?)",
        survivor_id, project_id, best.confidence, best.auto_tagged, now));
  }
  return for_each_chunk(loser_ids, [&](Ids chunk) -> StoreResult<void> {
    auto st = PARVIX_TRY(
        prepare_in(conn, "DELETE FROM email_project_tags WHERE email_id IN (in) AND project_id IS NOT NULL", chunk));
    PARVIX_TRY(st.run());
    return {};
  });
}

// The survivor gains every (type, address) of the losers it lacks, named by
// the smallest of the losers' names for it.
StoreResult<void> merge_recipients(Connection& conn, Ids loser_ids, std::int64_t survivor_id) {
  std::map<std::pair<std::string, std::string>, std::optional<std::string>> entries;
  PARVIX_TRY(for_each_chunk(loser_ids, [&](Ids chunk) -> StoreResult<void> {
    auto st = PARVIX_TRY(prepare_in(conn,
                                    "SELECT recipient_type, email, MIN(name) FROM email_recipients "
                                    "WHERE email_id IN (in) GROUP BY recipient_type, email",
                                    chunk));
    return st.for_each([&](const Row& row) -> StoreResult<void> {
      auto type = PARVIX_TRY(row.get<std::string>(0));
      auto email = PARVIX_TRY(row.get<std::string>(1));
      auto name = PARVIX_TRY(row.get<std::optional<std::string>>(2));
      auto [it, fresh] = entries.try_emplace({std::move(type), std::move(email)}, name);
      if (!fresh && name && (!it->second || *name < *it->second)) it->second = std::move(name);
      return {};
    });
  }));
  for (const auto& [key, name] : entries) {
    PARVIX_TRY(conn.execute(
        "INSERT INTO email_recipients (email_id, recipient_type, name, email) SELECT ?, ?, ?, ? WHERE NOT EXISTS "
        "(SELECT 1 FROM email_recipients WHERE email_id = ? AND recipient_type = ? AND email = ?)",
        survivor_id, key.first, name, key.second, survivor_id, key.first, key.second));
  }
  return {};
}

StoreResult<void> mark_statuses(Connection& conn, Ids loser_ids, std::int64_t survivor_id) {
  PARVIX_TRY(for_each_chunk(loser_ids, [&](Ids chunk) -> StoreResult<void> {
    // A processed copy keeps its status: its work is done and stays valid.
    auto st = PARVIX_TRY(prepare_in(conn,
                                    "UPDATE emails SET processing_status = 'skipped_duplicate' WHERE id IN (in) AND "
                                    "processing_status IS NOT 'processed'",
                                    chunk));
    PARVIX_TRY(st.run());
    return {};
  }));
  PARVIX_TRY(conn.execute(
      "UPDATE emails SET processing_status = 'pending' WHERE id = ? AND processing_status = 'skipped_duplicate'",
      survivor_id));
  return {};
}

}  // namespace

StoreResult<std::pair<std::uint64_t, std::uint64_t>> apply_email_dedup_verdict(const ValidatedStore& store,
                                                                               std::span<const std::int64_t> group_ids,
                                                                               std::int64_t survivor_id,
                                                                               std::span<const DedupLoser> losers,
                                                                               EmailDedupMode mode) {
  const std::int64_t now = repo_detail::unix_now(store);
  const bool enforce = mode == EmailDedupMode::Enforce;
  std::set<std::int64_t> loser_set;
  for (const auto& l : losers) loser_set.insert(l.email_id);
  const std::vector<std::int64_t> loser_ids(loser_set.begin(), loser_set.end());

  auto conn = PARVIX_TRY(store.acquire());
  const auto stale = PARVIX_TRY(stale_links(*conn, group_ids, loser_set));

  auto tx = PARVIX_TRY(Transaction::begin(*conn));
  if (enforce) {
    for (const auto& [src, dst] : stale) PARVIX_TRY(release(*conn, src, dst, now));
  }
  PARVIX_TRY(for_each_chunk(group_ids, [&](Ids chunk) -> StoreResult<void> {
    auto st = PARVIX_TRY(
        prepare_in(*conn,
                   enforce ? "DELETE FROM email_supersedes WHERE src_email_id IN (in) OR dst_email_id IN (in)"
                           : "DELETE FROM email_supersedes WHERE link_type = 'supersedes_candidate' "
                             "AND (src_email_id IN (in) OR dst_email_id IN (in))",
                   chunk, true));
    PARVIX_TRY(st.run());
    return {};
  }));
  const auto link_type = enforce ? kLinkSupersedes : kLinkSupersedesCandidate;
  for (const auto& loser : losers) {
    PARVIX_TRY(conn->execute(
        "INSERT OR REPLACE INTO email_supersedes (src_email_id, dst_email_id, link_type, confidence, metadata_json, "
        "created_at) VALUES (?, ?, ?, ?, ?, ?)",
        loser.email_id, survivor_id, link_type, tier_confidence(loser.tier), link_metadata(loser), now));
  }
  if (enforce && !loser_ids.empty()) {
    PARVIX_TRY(union_tags(*conn, loser_ids, survivor_id, now));
    PARVIX_TRY(merge_recipients(*conn, loser_ids, survivor_id));
    PARVIX_TRY(mark_statuses(*conn, loser_ids, survivor_id));
  }
  PARVIX_TRY(tx.commit());
  conn = PooledConnection();

  // Vectors go only once the verdict stands: a rolled-back verdict keeps them,
  // and a copy released later is re-embedded by the catch-up, which skips only
  // mail that is still superseded.
  if (enforce) {
    for (auto id : loser_ids) {
      if (auto r = delete_email_vector(store, id); !r)
        spdlog::warn("email dedup: vector delete failed email_id={} error={}", id, r.error().text());
    }
  }
  return std::pair<std::uint64_t, std::uint64_t>{losers.size(), stale.size()};
}

}  // namespace parvix::store
