// State rows and lookups of the CRM thread recovery.
#include "parvix/store/thread_recovery.hpp"

#include <algorithm>
#include <tuple>

#include "parvix/core/email_identity.hpp"
#include "parvix/core/unicode.hpp"
#include "repo_support.hpp"

namespace parvix::store {

StoreResult<void> upsert_thread_recovery_state(const ValidatedStore& store, std::int64_t anchor_email_id,
                                               std::string_view anchor_message_id,
                                               const ThreadRecoveryStateUpdate& u) {
  auto now = repo_detail::unix_now(store);
  std::optional<std::int64_t> local_done = u.mark_local_done ? std::optional(now) : std::nullopt;
  std::optional<std::int64_t> remote_at = u.mark_remote_attempt ? std::optional(now) : std::nullopt;
  auto conn = PARVIX_TRY(store.acquire());
  PARVIX_TRY(conn->execute(
      "INSERT INTO crm_thread_recovery_state (anchor_email_id, anchor_message_id, project_id, mailbox_source_kind,"
      " mailbox_thread_id, mailbox_twin_email_id, local_done_at, last_remote_at, remote_status, remote_fetched,"
      " siblings_tagged, conflicts, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
      " ON CONFLICT(anchor_email_id) DO UPDATE SET"
      " project_id = COALESCE(excluded.project_id, project_id),"
      " mailbox_source_kind = COALESCE(excluded.mailbox_source_kind, mailbox_source_kind),"
      " mailbox_thread_id = COALESCE(excluded.mailbox_thread_id, mailbox_thread_id),"
      " mailbox_twin_email_id = COALESCE(excluded.mailbox_twin_email_id, mailbox_twin_email_id),"
      " local_done_at = COALESCE(excluded.local_done_at, local_done_at),"
      " last_remote_at = COALESCE(excluded.last_remote_at, last_remote_at),"
      " remote_status = COALESCE(excluded.remote_status, remote_status),"
      " remote_fetched = remote_fetched + excluded.remote_fetched,"
      " siblings_tagged = siblings_tagged + excluded.siblings_tagged,"
      " conflicts = conflicts + excluded.conflicts,"
      " updated_at = excluded.updated_at",
      anchor_email_id, anchor_message_id, u.project_id, u.mailbox_source_kind, u.mailbox_thread_id,
      u.mailbox_twin_email_id, local_done, remote_at, u.remote_status, u.remote_fetched, u.siblings_tagged,
      u.conflicts, now));
  return {};
}

StoreResult<std::optional<std::int64_t>> email_id_by_source_message_id(const ValidatedStore& store,
                                                                       std::string_view source_message_id) {
  auto conn = PARVIX_TRY(store.acquire());
  return conn->query_optional<std::int64_t>("SELECT id FROM emails WHERE source_message_id = ? LIMIT 1",
                                            source_message_id);
}

StoreResult<std::vector<std::int64_t>> user_tagged_projects_for_emails(const ValidatedStore& store,
                                                                       std::span<const std::int64_t> email_ids) {
  std::vector<std::int64_t> out;
  if (email_ids.empty()) return out;
  auto conn = PARVIX_TRY(store.acquire());
  for (std::size_t start = 0; start < email_ids.size(); start += repo_detail::kInListChunk) {
    auto chunk = email_ids.subspan(start, std::min(repo_detail::kInListChunk, email_ids.size() - start));
    auto st = PARVIX_TRY(conn->prepare(
        "SELECT DISTINCT project_id FROM email_project_tags WHERE auto_tagged = 0 AND project_id IS NOT NULL"
        " AND email_id IN (" +
        repo_detail::placeholders(chunk.size()) + ")"));
    PARVIX_TRY(repo_detail::bind_ids(st, chunk));
    PARVIX_TRY(st.for_each([&](const Row& row) -> StoreResult<void> {
      auto id = PARVIX_TRY(row.get<std::int64_t>(0));
      if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
      return {};
    }));
  }
  return out;
}

StoreResult<std::optional<MailboxTwin>> find_mailbox_twin_by_message_ids(const ValidatedStore& store,
                                                                         std::span<const std::string> message_ids) {
  std::vector<std::string> candidates;
  auto add = [&](std::string id) {
    if (!id.empty() && std::find(candidates.begin(), candidates.end(), id) == candidates.end())
      candidates.push_back(std::move(id));
  };
  for (const auto& raw : message_ids) {
    if (auto normalized = core::email_identity::normalize_message_id(raw)) add(std::move(*normalized));
    add(std::string(core::unicode::trim(raw)));
  }
  if (candidates.empty()) return std::optional<MailboxTwin>();
  // Statements of at most 500 ids each; the best copy of all of them wins.
  std::optional<MailboxTwin> best;
  std::tuple<int, std::int64_t, std::int64_t> best_key{};
  auto conn = PARVIX_TRY(store.acquire());
  for (std::size_t start = 0; start < candidates.size(); start += repo_detail::kInListChunk) {
    auto n = std::min(repo_detail::kInListChunk, candidates.size() - start);
    auto st = PARVIX_TRY(conn->prepare(
        "SELECT id, source_kind, thread_id, CASE WHEN thread_id IS NOT NULL AND thread_id <> '' THEN 1 ELSE 0 END,"
        " COALESCE(effective_ts, 0) FROM emails WHERE internet_message_id IN (" +
        repo_detail::placeholders(n) +
        ") AND LOWER(source_kind) NOT IN ('salesforce','hubspot','pipedrive')"
        " ORDER BY CASE WHEN thread_id IS NOT NULL AND thread_id <> '' THEN 0 ELSE 1 END, effective_ts DESC, id DESC"
        " LIMIT 1"));
    for (std::size_t i = 0; i < n; ++i) PARVIX_TRY(detail::check_bind(st.handle(), SqlBind<std::string>::bind(
                                                                          st.handle(), static_cast<int>(i + 1),
                                                                          candidates[start + i])));
    PARVIX_TRY(st.for_each([&](const Row& row) -> StoreResult<void> {
      MailboxTwin twin{PARVIX_TRY(row.get<std::int64_t>(0)), PARVIX_TRY(row.get<std::string>(1)),
                       PARVIX_TRY(row.get<std::optional<std::string>>(2))};
      std::tuple<int, std::int64_t, std::int64_t> key{PARVIX_TRY(row.get<std::int64_t>(3)),
                                                      PARVIX_TRY(row.get<std::int64_t>(4)), twin.id};
      if (!best || key > best_key) {
        best = std::move(twin);
        best_key = key;
      }
      return {};
    }));
  }
  return best;
}

}  // namespace parvix::store
