// The canonical mail row and its recipients.
#include "parvix/store/repo_canonical_mail.hpp"

#include "parvix/core/email_identity.hpp"
#include "parvix/core/unicode.hpp"
#include "repo_support.hpp"

namespace parvix::store {

namespace {

constexpr std::string_view kCanonicalSelect =
    "SELECT e.id, e.source_kind, e.source_message_id, e.thread_id, e.subject, "
    "COALESCE(NULLIF(a.content, ''), e.body_preview) as body_preview, e.from_email, e.direction, e.received_at, "
    "e.created_at, e.source FROM emails e "
    "LEFT JOIN artifacts a ON e.source_message_id = a.external_id AND a.artifact_type = 'email'";

StoreResult<void> append_rows(Statement& st, std::vector<core::CanonicalEmail>& out) {
  return st.for_each([&](const Row& row) -> StoreResult<void> {
    auto mail = row_to_canonical_email(row);
    if (!mail) return std::unexpected(mail.error());
    out.push_back(std::move(*mail));
    return {};
  });
}

using repo_detail::read_named;

}  // namespace

StoreResult<std::int64_t> upsert_canonical_email(const ValidatedStore& store, const CanonicalEmailUpsert& mail) {
  auto now = repo_detail::unix_now(store);
  std::optional<std::string> message_id;
  if (mail.internet_message_id) message_id = core::email_identity::normalize_message_id(*mail.internet_message_id);
  std::string direction = mail.direction.value_or("incoming");
  std::int64_t effective_ts = mail.received_at.value_or(now);
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  return (*conn)->query_one<std::int64_t>(
      "INSERT INTO emails (source_kind, source_message_id, thread_id, subject, body_preview, from_email, "
      "received_at, direction, source, is_calendar_invite, internet_message_id, created_at, updated_at, "
      "effective_ts) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(source_message_id) DO UPDATE SET "
      "thread_id = COALESCE(excluded.thread_id, emails.thread_id), "
      "subject = COALESCE(excluded.subject, emails.subject), "
      "body_preview = COALESCE(excluded.body_preview, emails.body_preview), "
      "source = COALESCE(excluded.source, emails.source), "
      "is_calendar_invite = MAX(excluded.is_calendar_invite, emails.is_calendar_invite), "
      "internet_message_id = COALESCE(NULLIF(excluded.internet_message_id, ''), emails.internet_message_id), "
      "effective_ts = COALESCE(excluded.received_at, emails.sent_at, emails.created_at), "
      "updated_at = excluded.updated_at "
      "RETURNING id",
      mail.source_kind, mail.source_message_id, mail.thread_id, mail.subject, mail.body_preview, mail.from_email,
      mail.received_at, direction, mail.source, mail.is_calendar_invite, message_id, now, now, effective_ts);
}

StoreResult<core::CanonicalEmail> row_to_canonical_email(const Row& row) {
  core::CanonicalEmail m;
  std::optional<StoreError> e;
  (void)(read_named(row, "id", m.id, e) && read_named(row, "source_kind", m.source_kind, e) &&
         read_named(row, "source_message_id", m.source_message_id, e) && read_named(row, "thread_id", m.thread_id, e) &&
         read_named(row, "subject", m.subject, e) && read_named(row, "body_preview", m.body_preview, e) &&
         read_named(row, "from_email", m.from_email, e) && read_named(row, "direction", m.direction, e) &&
         read_named(row, "received_at", m.received_at, e) && read_named(row, "created_at", m.created_at, e) &&
         read_named(row, "source", m.source, e));
  if (e) return std::unexpected(std::move(*e));
  return m;
}

StoreResult<std::vector<core::CanonicalEmail>> get_canonical_emails_by_ids(const ValidatedStore& store,
                                                                           std::span<const std::int64_t> ids) {
  std::vector<core::CanonicalEmail> out;
  if (ids.empty()) return out;
  auto unique = repo_detail::unique_in_order(ids);
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  for (std::size_t start = 0; start < unique.size(); start += repo_detail::kInListChunk) {
    auto chunk =
        std::span<const std::int64_t>(unique).subspan(start, std::min(repo_detail::kInListChunk, unique.size() - start));
    auto st = (*conn)->prepare(std::string(kCanonicalSelect) + " WHERE e.id IN (" +
                               repo_detail::placeholders(chunk.size()) + ")");
    if (!st) return std::unexpected(st.error());
    if (auto b = repo_detail::bind_ids(*st, chunk); !b) return std::unexpected(b.error());
    if (auto r = append_rows(*st, out); !r) return std::unexpected(r.error());
  }
  return out;
}

StoreResult<std::vector<core::CanonicalEmail>> get_recent_canonical_emails(const ValidatedStore& store,
                                                                           std::int64_t limit) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto st = (*conn)->prepare(std::string(kCanonicalSelect) + " ORDER BY e.effective_ts DESC, e.id DESC LIMIT ?",
                             limit);
  if (!st) return std::unexpected(st.error());
  std::vector<core::CanonicalEmail> out;
  if (auto r = append_rows(*st, out); !r) return std::unexpected(r.error());
  return out;
}

StoreResult<std::pair<std::optional<std::string>, std::optional<std::string>>> get_email_recipients(
    const ValidatedStore& store, std::string_view external_id) {
  using Pair = std::pair<std::optional<std::string>, std::optional<std::string>>;
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto st = (*conn)->prepare(
      "SELECT to_field, cc_field FROM artifacts WHERE external_id = ? AND artifact_type = 'email'", external_id);
  if (!st) return std::unexpected(st.error());
  auto more = st->step();
  if (!more) return std::unexpected(more.error());
  if (!*more) return Pair{};
  auto to = st->row().get<std::optional<std::string>>(0);
  if (!to) return std::unexpected(to.error());
  auto cc = st->row().get<std::optional<std::string>>(1);
  if (!cc) return std::unexpected(cc.error());
  return Pair{std::move(*to), std::move(*cc)};
}

StoreResult<void> replace_email_recipients(const ValidatedStore& store, std::int64_t email_id,
                                           std::span<const RecipientEntry> recipients) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto tx = Transaction::begin(**conn);
  if (!tx) return std::unexpected(tx.error());
  if (auto r = (*conn)->execute("DELETE FROM email_recipients WHERE email_id = ?", email_id); !r)
    return std::unexpected(r.error());
  for (const auto& entry : recipients) {
    auto address = core::unicode::to_lower(core::unicode::trim(entry.email));
    if (address.find('@') == std::string::npos) continue;
    std::optional<std::string> name;
    if (entry.name) {
      auto trimmed = core::unicode::trim(*entry.name);
      if (!trimmed.empty()) name = std::string(trimmed);
    }
    auto r = (*conn)->execute(
        "INSERT INTO email_recipients (email_id, recipient_type, name, email) VALUES (?, ?, ?, ?)", email_id,
        entry.recipient_type, name, address);
    if (!r) return std::unexpected(r.error());
  }
  return tx->commit();
}

}  // namespace parvix::store
