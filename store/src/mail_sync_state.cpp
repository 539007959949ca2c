// Mail sync cursors, the sent-domain allowlist and the gated inbox.
#include "parvix/store/mail_sync_state.hpp"

#include "parvix/store/busy.hpp"
#include "query_support.hpp"

namespace parvix::store {

using types::email_tagging::SyncState;

StoreResult<std::optional<SyncState>> get_sync_state(const ValidatedStore& store, std::string_view source_kind) {
  auto conn = PARVIX_TRY(store.acquire());
  auto st = PARVIX_TRY(conn->prepare(
      "SELECT source_kind, delta_link, next_link, last_sync_at, last_message_id FROM sync_state WHERE source_kind = ?",
      source_kind));
  return query_detail::first<SyncState>(st, [](const Row& row) -> StoreResult<SyncState> {
    SyncState s;
    std::optional<StoreError> e;
    repo_detail::read_named(row, "source_kind", s.source_kind, e);
    repo_detail::read_named(row, "delta_link", s.delta_link, e);
    repo_detail::read_named(row, "next_link", s.next_link, e);
    repo_detail::read_named(row, "last_sync_at", s.last_sync_at, e);
    repo_detail::read_named(row, "last_message_id", s.last_message_id, e);
    if (e) return std::unexpected(std::move(*e));
    return s;
  });
}

StoreResult<void> upsert_sync_state(const ValidatedStore& store, std::string_view source_kind,
                                    const std::optional<std::string>& delta_link,
                                    const std::optional<std::string>& next_link,
                                    const std::optional<std::string>& last_message_id, core::Sleeper& sleeper) {
  auto now = repo_detail::unix_now(store);
  return retry_if_locked(
      [&]() -> StoreResult<void> {
        auto conn = PARVIX_TRY(store.acquire());
        PARVIX_TRY(conn->execute(
            "INSERT INTO sync_state (source_kind, delta_link, next_link, last_sync_at, last_message_id, created_at, "
            "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?4, ?4) ON CONFLICT(source_kind) DO UPDATE SET "
            "delta_link = excluded.delta_link, next_link = excluded.next_link, last_sync_at = excluded.last_sync_at, "
            "last_message_id = excluded.last_message_id, updated_at = excluded.updated_at",
            source_kind, delta_link, next_link, now, last_message_id));
        return {};
      },
      sleeper);
}

StoreResult<std::int64_t> clear_sync_state(const ValidatedStore& store, std::string_view source_kind) {
  auto conn = PARVIX_TRY(store.acquire());
  return conn->execute("DELETE FROM sync_state WHERE source_kind = ?", source_kind);
}

StoreResult<std::optional<std::int64_t>> get_last_sync_at(const ValidatedStore& store) {
  auto conn = PARVIX_TRY(store.acquire());
  auto v = PARVIX_TRY(conn->query_optional<std::optional<std::int64_t>>("SELECT MAX(last_sync_at) FROM sync_state"));
  return v ? *v : std::nullopt;
}

StoreResult<std::int64_t> add_sent_domain(const ValidatedStore& store, std::string_view registrable_domain) {
  auto now = repo_detail::unix_now(store);
  auto conn = PARVIX_TRY(store.acquire());
  return conn->execute(
      "INSERT INTO sent_domain_allowlist (registrable_domain, first_seen_at, last_seen_at, sent_message_count, "
      "last_updated_at) VALUES (?1, ?2, ?2, 0, ?2) ON CONFLICT(registrable_domain) DO NOTHING",
      registrable_domain, now);
}

StoreResult<std::int64_t> upsert_sent_domain_allowlist(const ValidatedStore& store,
                                                       std::string_view registrable_domain, std::int64_t sent_at) {
  auto now = repo_detail::unix_now(store);
  auto conn = PARVIX_TRY(store.acquire());
  return conn->execute(
      "INSERT INTO sent_domain_allowlist (registrable_domain, first_seen_at, last_seen_at, sent_message_count, "
      "last_updated_at) VALUES (?1, ?2, ?2, 1, ?3) ON CONFLICT(registrable_domain) DO UPDATE SET "
      "last_seen_at = MAX(last_seen_at, excluded.last_seen_at), sent_message_count = sent_message_count + 1, "
      "last_updated_at = excluded.last_updated_at",
      registrable_domain, sent_at, now);
}

StoreResult<std::pair<std::int64_t, std::optional<std::int64_t>>> get_sent_domain_allowlist_stats(
    const ValidatedStore& store) {
  auto conn = PARVIX_TRY(store.acquire());
  auto st = PARVIX_TRY(conn->prepare("SELECT COUNT(*), MAX(last_updated_at) FROM sent_domain_allowlist"));
  PARVIX_TRY(st.step());
  auto count = PARVIX_TRY(st.row().get<std::int64_t>(0));
  auto latest = PARVIX_TRY(st.row().get<std::optional<std::int64_t>>(1));
  return std::pair(count, latest);
}

StoreResult<std::int64_t> prune_gated_inbox(const ValidatedStore& store, std::int64_t pending_max_age_secs,
                                            std::int64_t handled_max_age_secs) {
  auto now = repo_detail::unix_now(store);
  auto conn = PARVIX_TRY(store.acquire());
  return conn->execute(
      "DELETE FROM gated_inbox_emails WHERE (status = 'pending' AND gated_at < ?) "
      "OR (status <> 'pending' AND COALESCE(imported_at, gated_at) < ?)",
      now - pending_max_age_secs, now - handled_max_age_secs);
}

StoreResult<std::int64_t> mark_gated_imported(const ValidatedStore& store,
                                              std::span<const std::string> source_message_ids) {
  if (source_message_ids.empty()) return 0;
  auto now = repo_detail::unix_now(store);
  auto conn = PARVIX_TRY(store.acquire());
  std::int64_t changed = 0;
  for (std::size_t start = 0; start < source_message_ids.size(); start += repo_detail::kInListChunk) {
    auto chunk =
        source_message_ids.subspan(start, std::min(repo_detail::kInListChunk, source_message_ids.size() - start));
    auto st = PARVIX_TRY(conn->prepare("UPDATE gated_inbox_emails SET status = 'imported', imported_at = ? "
                                       "WHERE source_message_id IN (" +
                                       repo_detail::placeholders(chunk.size()) + ")",
                                       now));
    int index = 2;
    for (const auto& id : chunk)
      PARVIX_TRY(detail::check_bind(st.handle(), SqlBind<std::string>::bind(st.handle(), index++, id)));
    changed += PARVIX_TRY(st.run());
  }
  return changed;
}

}  // namespace parvix::store
