// Project tags of mail: the tag write, automatic assignment and the settings read.
#include "parvix/store/repo_project_tags.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "parvix/core/json.hpp"

namespace parvix::store {

namespace {

struct TagRow {
  std::int64_t id = 0;
  std::optional<std::int64_t> project_id;
  bool manual = false;  // a tag the user set: with a project and not automatic
};

StoreResult<std::optional<TagRow>> pair_row(Connection& conn, std::int64_t email_id, std::int64_t project_id) {
  auto st = PARVIX_TRY(conn.prepare(
      "SELECT id, project_id, COALESCE(auto_tagged, 0) FROM email_project_tags WHERE email_id = ? AND project_id = ?",
      email_id, project_id));
  if (!PARVIX_TRY(st.step())) return std::optional<TagRow>();
  auto row = st.row();
  TagRow out;
  out.id = PARVIX_TRY(row.get<std::int64_t>(0));
  out.project_id = PARVIX_TRY(row.get<std::optional<std::int64_t>>(1));
  out.manual = PARVIX_TRY(row.get<std::int64_t>(2)) == 0;
  return std::optional<TagRow>(out);
}

// The mail's rows, at most two read: enough to tell none, one or several.
StoreResult<std::vector<TagRow>> first_rows(Connection& conn, std::int64_t email_id) {
  auto st = PARVIX_TRY(conn.prepare(
      "SELECT id, project_id, COALESCE(auto_tagged, 0) FROM email_project_tags WHERE email_id = ? ORDER BY id LIMIT 2",
      email_id));
  std::vector<TagRow> out;
  PARVIX_TRY(st.for_each([&](const Row& row) -> StoreResult<void> {
    TagRow r;
    r.id = PARVIX_TRY(row.get<std::int64_t>(0));
    r.project_id = PARVIX_TRY(row.get<std::optional<std::int64_t>>(1));
    r.manual = r.project_id.has_value() && PARVIX_TRY(row.get<std::int64_t>(2)) == 0;
    out.push_back(r);
    return {};
  }));
  return out;
}

// The mail is filed: its pending suggestions of a project it is tagged to are
// confirmed, the rest rejected.
StoreResult<void> retire_pending_candidates(Connection& conn, std::int64_t email_id, std::int64_t at) {
  PARVIX_TRY(conn.execute(
      "UPDATE project_identify_candidates SET status = 'confirmed', updated_at = ? "
      "WHERE email_id = ? AND status = 'pending' AND project_id IN "
      "(SELECT project_id FROM email_project_tags WHERE email_id = ? AND project_id IS NOT NULL)",
      at, email_id, email_id));
  PARVIX_TRY(conn.execute(
      "UPDATE project_identify_candidates SET status = 'rejected', updated_at = ? "
      "WHERE email_id = ? AND status = 'pending'",
      at, email_id));
  return {};
}

StoreResult<bool> insert_tag_if_missing_in(Connection& conn, std::int64_t email_id, std::int64_t project_id,
                                           std::optional<double> confidence, std::string_view reason_code,
                                           std::int64_t at) {
  auto changed = PARVIX_TRY(conn.execute(
      "INSERT INTO email_project_tags (email_id, project_id, confidence, auto_tagged, reason_code, created_at) "
      "SELECT ?, ?, ?, 1, ?, ? WHERE NOT EXISTS "
      "(SELECT 1 FROM email_project_tags WHERE email_id = ? AND project_id = ?)",
      email_id, project_id, confidence, reason_code, at, email_id, project_id));
  return changed > 0;
}

}  // namespace

StoreResult<void> assign_email_project_tag_in(Connection& conn, std::int64_t email_id, std::int64_t project_id,
                                              double confidence, bool automatic, std::string_view reason_code,
                                              std::int64_t at) {
  const std::int64_t auto_flag = automatic ? 1 : 0;
  if (auto same = PARVIX_TRY(pair_row(conn, email_id, project_id))) {
    if (automatic && same->manual) return {};
    PARVIX_TRY(conn.execute(
        "UPDATE email_project_tags SET confidence = ?, auto_tagged = ?, reason_code = ?, created_at = ? WHERE id = ?",
        confidence, auto_flag, reason_code, at, same->id));
    return {};
  }
  auto rows = PARVIX_TRY(first_rows(conn, email_id));
  if (rows.size() == 1 && !(automatic && rows.front().manual)) {
    PARVIX_TRY(conn.execute(
        "UPDATE email_project_tags SET project_id = ?, confidence = ?, auto_tagged = ?, reason_code = ?, "
        "created_at = ? WHERE id = ?",
        project_id, confidence, auto_flag, reason_code, at, rows.front().id));
    return {};
  }
  PARVIX_TRY(conn.execute(
      "INSERT INTO email_project_tags (email_id, project_id, confidence, auto_tagged, reason_code, "
      "top_candidates_json, created_at) VALUES (?, ?, ?, ?, ?, NULL, ?)",
      email_id, project_id, confidence, auto_flag, reason_code, at));
  return {};
}

StoreResult<void> assign_email_project_tag(const ValidatedStore& store, std::int64_t email_id,
                                           std::int64_t project_id, double confidence, bool automatic,
                                           std::string_view reason_code, std::int64_t at) {
  auto conn = PARVIX_TRY(store.acquire());
  auto tx = PARVIX_TRY(Transaction::begin(*conn));
  PARVIX_TRY(assign_email_project_tag_in(*conn, email_id, project_id, confidence, automatic, reason_code, at));
  PARVIX_TRY(retire_pending_candidates(*conn, email_id, at));
  return tx.commit();
}

StoreResult<void> auto_assign_email_project(const ValidatedStore& store, std::int64_t email_id,
                                            std::int64_t project_id, double confidence,
                                            std::string_view reason_code, std::int64_t at) {
  return auto_assign_email_projects(store, email_id, project_id, {}, confidence, reason_code, at);
}

StoreResult<void> auto_assign_email_projects(const ValidatedStore& store, std::int64_t email_id,
                                             std::int64_t primary_project_id,
                                             std::span<const std::int64_t> further_project_ids, double confidence,
                                             std::string_view reason_code, std::int64_t at) {
  auto conn = PARVIX_TRY(store.acquire());
  auto tx = PARVIX_TRY(Transaction::begin(*conn));
  PARVIX_TRY(assign_email_project_tag_in(*conn, email_id, primary_project_id, confidence, true, reason_code, at));
  for (auto project_id : further_project_ids)
    PARVIX_TRY(insert_tag_if_missing_in(*conn, email_id, project_id, confidence, reason_code, at));
  PARVIX_TRY(retire_pending_candidates(*conn, email_id, at));
  return tx.commit();
}

StoreResult<bool> insert_email_project_tag_if_missing(const ValidatedStore& store, std::int64_t email_id,
                                                      std::int64_t project_id, std::optional<double> confidence,
                                                      std::string_view reason_code) {
  auto conn = PARVIX_TRY(store.acquire());
  return insert_tag_if_missing_in(*conn, email_id, project_id, confidence, reason_code,
                                  std::max<std::int64_t>(0, store.clock().unix_seconds()));
}

StoreResult<core::ProjectIdentifySettings> get_project_identify_settings(const ValidatedStore& store) {
  auto conn = PARVIX_TRY(store.acquire());
  auto text = PARVIX_TRY(conn->query_optional<std::optional<std::string>>(
      "SELECT CAST(value AS TEXT) FROM settings WHERE key = ?", core::kProjectIdentifySettingsKey));
  core::ProjectIdentifySettings settings;
  if (text && *text) {
    if (auto read = core::json::from_text<core::ProjectIdentifySettings>(**text)) settings = std::move(*read);
  }
  return settings.upgraded_from_legacy_defaults();
}

}  // namespace parvix::store
