// Reprocess and project-identification scans.
#include "parvix/store/scans.hpp"

#include <vector>

#include "parvix/core/error.hpp"
#include "repo_support.hpp"

namespace parvix::store {

StoreResult<void> update_reprocess_scan(const ValidatedStore& store, std::string_view scan_id,
                                        const ReprocessScanUpdate& u) {
  std::string sets;
  std::vector<SqlValue> values;
  auto add = [&](std::string_view column, SqlValue value) {
    if (!sets.empty()) sets += ", ";
    sets.append(column).append(" = ?");
    values.push_back(std::move(value));
  };
  if (u.status) add("status", *u.status);
  if (u.total_emails) add("total_emails", *u.total_emails);
  if (u.total_transcripts) add("total_transcripts", *u.total_transcripts);
  if (u.processed_emails) add("processed_emails", *u.processed_emails);
  if (u.processed_transcripts) add("processed_transcripts", *u.processed_transcripts);
  if (u.project_done) add("project_done", std::int64_t{*u.project_done ? 1 : 0});
  if (u.claims_deleted) add("claims_deleted", *u.claims_deleted);
  if (u.started_at) add("started_at", *u.started_at);
  if (u.finished_at) add("finished_at", *u.finished_at);
  if (u.error) add("error", *u.error);
  if (u.warnings_json) add("warnings_json", *u.warnings_json);
  if (values.empty()) return {};
  values.emplace_back(std::string(scan_id));

  auto conn = PARVIX_TRY(store.acquire());
  auto st = conn->prepare("UPDATE reprocess_scans SET " + sets + " WHERE scan_id = ?");
  if (!st) return std::unexpected(st.error());
  for (std::size_t i = 0; i < values.size(); ++i) {
    auto rc = SqlBind<SqlValue>::bind(st->handle(), static_cast<int>(i + 1), values[i]);
    if (auto b = detail::check_bind(st->handle(), rc); !b) return b;
  }
  auto r = st->run();
  if (!r) return std::unexpected(r.error());
  return {};
}

namespace {

// One chunk of the tagging, on the caller's transaction.
StoreResult<void> tag_chunk(Transaction& tx, std::int64_t project_id, std::span<const std::int64_t> ids,
                            std::int64_t now) {
  const std::string selected = "WITH selected(email_id) AS (VALUES " + [&] {
    std::string v;
    for (std::size_t i = 0; i < ids.size(); ++i) v += i ? ", (?)" : "(?)";
    return v;
  }() + ") ";
  auto run = [&](const std::string& sql, std::initializer_list<std::int64_t> extra) -> StoreResult<void> {
    auto st = tx->prepare(sql);
    if (!st) return std::unexpected(st.error());
    if (auto b = repo_detail::bind_ids(*st, ids); !b) return b;
    if (auto b = repo_detail::bind_ids(*st, std::span<const std::int64_t>(extra.begin(), extra.size()),
                                       static_cast<int>(ids.size()) + 1);
        !b)
      return b;
    auto r = st->run();
    if (!r) return std::unexpected(r.error());
    return {};
  };
  // A mail tagged to several projects keeps one row, so that moving its tags
  // cannot leave two rows for the same project: the row already naming the
  // project, else the oldest.
  if (auto r = run(selected +
                       "DELETE FROM email_project_tags WHERE email_id IN (SELECT email_id FROM selected) "
                       "AND id <> (SELECT k.id FROM email_project_tags k WHERE k.email_id = email_project_tags.email_id "
                       "ORDER BY (k.project_id IS ?) DESC, k.id ASC LIMIT 1)",
                   {project_id});
      !r)
    return r;
  if (auto r = run(selected +
                       "UPDATE email_project_tags SET project_id = ?, auto_tagged = 0, reason_code = 'scan_identify', "
                       "created_at = ? WHERE email_id IN (SELECT email_id FROM selected)",
                   {project_id, now});
      !r)
    return r;
  if (auto r = run(selected +
                       "INSERT INTO email_project_tags (email_id, project_id, auto_tagged, reason_code, created_at) "
                       "SELECT DISTINCT s.email_id, ?, 0, 'scan_identify', ? FROM selected s "
                       "WHERE NOT EXISTS (SELECT 1 FROM email_project_tags t WHERE t.email_id = s.email_id)",
                   {project_id, now});
      !r)
    return r;
  // The mails are filed: their pending suggestions are settled by the tag.
  return run(selected +
                 "UPDATE project_identify_candidates SET status = CASE WHEN project_id = ? THEN 'confirmed' "
                 "ELSE 'rejected' END, updated_at = ? "
                 "WHERE email_id IN (SELECT email_id FROM selected) AND status = 'pending'",
             {project_id, now});
}

}  // namespace

StoreResult<void> apply_project_tags_from_scan(const ValidatedStore& store, std::int64_t project_id,
                                               std::span<const std::int64_t> email_ids) {
  if (email_ids.empty()) return {};
  const auto now = repo_detail::unix_now(store);
  auto ids = repo_detail::unique_in_order(email_ids);
  auto conn = PARVIX_TRY(store.acquire());
  auto tx = Transaction::begin(*conn);
  if (!tx) return std::unexpected(tx.error());
  for (std::size_t start = 0; start < ids.size(); start += repo_detail::kInListChunk) {
    auto chunk = std::span<const std::int64_t>(ids).subspan(start, std::min(repo_detail::kInListChunk, ids.size() - start));
    if (auto r = tag_chunk(*tx, project_id, chunk, now); !r) return r;  // rolled back when tx is dropped
  }
  return tx->commit();
}

StoreResult<void> update_project_identify_scan_status(const ValidatedStore& store, std::string_view scan_id,
                                                      std::string_view status, std::int32_t processed_count,
                                                      std::int32_t total_count,
                                                      std::optional<std::int64_t> started_at,
                                                      std::optional<std::int64_t> finished_at,
                                                      const std::optional<std::string>& error) {
  auto conn = PARVIX_TRY(store.acquire());
  auto r = conn->execute(
      "UPDATE project_identify_scans SET status = ?, processed_count = ?, total_count = ?, "
      "started_at = COALESCE(?, started_at), finished_at = ?, error = ? WHERE scan_id = ?",
      status, processed_count, total_count, started_at, finished_at, error, scan_id);
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace parvix::store
