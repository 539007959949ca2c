// The signal ledger and project pulses.
#include "parvix/store/signal_ledger.hpp"

#include "parvix/core/error.hpp"
#include "repo_support.hpp"

namespace parvix::store {

using repo_detail::read_named;

void SignalLedgerEntry::read_json(core::json::ObjectReader& r) {
  r.required("id", id)
      .required("project_id", project_id)
      .required("canonical_type", canonical_type)
      .required("profile", profile)
      .optional("subtype", subtype)
      .required("polarity", polarity)
      .required("state", state)
      .optional("severity", severity)
      .optional("confidence", confidence)
      .optional("as_of", as_of)
      .optional("evidence_refs_json", evidence_refs_json)
      .optional("mitigated_by_json", mitigated_by_json)
      .optional("current_next_action", current_next_action)
      .required("miss_streak", miss_streak)
      .required("first_seen_at", first_seen_at)
      .optional("last_confirmed_at", last_confirmed_at)
      .required("last_changed_at", last_changed_at)
      .required("created_at", created_at)
      .required("updated_at", updated_at);
}

void SignalLedgerEntry::write_json(core::json::ObjectWriter& w) const {
  w.field("id", id)
      .field("project_id", project_id)
      .field("canonical_type", canonical_type)
      .field("profile", profile)
      .field("subtype", subtype)
      .field("polarity", polarity)
      .field("state", state)
      .field("severity", severity)
      .field("confidence", confidence)
      .field("as_of", as_of)
      .field("evidence_refs_json", evidence_refs_json)
      .field("mitigated_by_json", mitigated_by_json)
      .field("current_next_action", current_next_action)
      .field("miss_streak", miss_streak)
      .field("first_seen_at", first_seen_at)
      .field("last_confirmed_at", last_confirmed_at)
      .field("last_changed_at", last_changed_at)
      .field("created_at", created_at)
      .field("updated_at", updated_at);
}

StoreResult<SignalLedgerEntry> SignalLedgerEntry::from_row(const Row& row) {
  SignalLedgerEntry e;
  std::optional<StoreError> err;
  (void)(read_named(row, "id", e.id, err) && read_named(row, "project_id", e.project_id, err) &&
         read_named(row, "canonical_type", e.canonical_type, err) && read_named(row, "profile", e.profile, err) &&
         read_named(row, "subtype", e.subtype, err) && read_named(row, "polarity", e.polarity, err) &&
         read_named(row, "state", e.state, err) && read_named(row, "severity", e.severity, err) &&
         read_named(row, "confidence", e.confidence, err) && read_named(row, "as_of", e.as_of, err) &&
         read_named(row, "evidence_refs_json", e.evidence_refs_json, err) &&
         read_named(row, "mitigated_by_json", e.mitigated_by_json, err) &&
         read_named(row, "current_next_action", e.current_next_action, err) &&
         read_named(row, "miss_streak", e.miss_streak, err) && read_named(row, "first_seen_at", e.first_seen_at, err) &&
         read_named(row, "last_confirmed_at", e.last_confirmed_at, err) &&
         read_named(row, "last_changed_at", e.last_changed_at, err) &&
         read_named(row, "created_at", e.created_at, err) && read_named(row, "updated_at", e.updated_at, err));
  if (err) return std::unexpected(std::move(*err));
  return e;
}

StoreResult<void> upsert_signal_ledger_entry(const ValidatedStore& store, const SignalLedgerUpsert& e,
                                             std::int64_t now) {
  auto conn = PARVIX_TRY(store.acquire());
  auto r = conn->execute(
      "INSERT INTO signal_ledger (project_id, canonical_type, profile, subtype, polarity, state, severity, "
      "confidence, as_of, evidence_refs_json, mitigated_by_json, current_next_action, miss_streak, first_seen_at, "
      "last_confirmed_at, last_changed_at, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
      "CASE WHEN ?6 = 'confirmed' THEN ?14 ELSE NULL END, ?14, ?14, ?14) "
      "ON CONFLICT(project_id, canonical_type) DO UPDATE SET "
      "profile = excluded.profile, subtype = excluded.subtype, polarity = excluded.polarity, "
      "last_changed_at = CASE WHEN signal_ledger.state IS excluded.state THEN signal_ledger.last_changed_at "
      "ELSE excluded.last_changed_at END, "
      "state = excluded.state, severity = excluded.severity, confidence = excluded.confidence, "
      "as_of = excluded.as_of, evidence_refs_json = excluded.evidence_refs_json, "
      "mitigated_by_json = excluded.mitigated_by_json, current_next_action = excluded.current_next_action, "
      "miss_streak = excluded.miss_streak, "
      "last_confirmed_at = CASE WHEN excluded.state = 'confirmed' THEN excluded.updated_at "
      "ELSE signal_ledger.last_confirmed_at END, "
      "updated_at = excluded.updated_at",
      e.project_id, e.canonical_type, e.profile, e.subtype, e.polarity, e.state, e.severity, e.confidence, e.as_of,
      e.evidence_refs_json, e.mitigated_by_json, e.current_next_action, e.miss_streak, now);
  if (!r) return std::unexpected(r.error());
  return {};
}

StoreResult<std::vector<SignalLedgerEntry>> get_signal_ledger_for_project(const ValidatedStore& store,
                                                                          std::int64_t project_id) {
  auto conn = PARVIX_TRY(store.acquire());
  auto st = conn->prepare(
      "SELECT id, project_id, canonical_type, profile, subtype, polarity, state, severity, confidence, as_of, "
      "evidence_refs_json, mitigated_by_json, current_next_action, miss_streak, first_seen_at, last_confirmed_at, "
      "last_changed_at, created_at, updated_at FROM signal_ledger WHERE project_id = ? "
      "ORDER BY last_changed_at DESC, canonical_type ASC",
      project_id);
  if (!st) return std::unexpected(st.error());
  std::vector<SignalLedgerEntry> out;
  auto r = st->for_each([&](const Row& row) -> StoreResult<void> {
    auto e = SignalLedgerEntry::from_row(row);
    if (!e) return std::unexpected(e.error());
    out.push_back(std::move(*e));
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

StoreResult<void> upsert_project_pulse(const ValidatedStore& store, std::int64_t project_id,
                                       std::string_view pulse_text, const std::optional<std::string>& model_id) {
  auto conn = PARVIX_TRY(store.acquire());
  auto r = conn->execute(
      "INSERT INTO project_pulses (project_id, pulse_text, model_id, generated_at) VALUES (?, ?, ?, ?) "
      "ON CONFLICT(project_id) DO UPDATE SET pulse_text = excluded.pulse_text, model_id = excluded.model_id, "
      "generated_at = excluded.generated_at",
      project_id, pulse_text, model_id, repo_detail::unix_now(store));
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace parvix::store
