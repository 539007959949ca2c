#pragma once
// The qualification signal ledger of each project and its generated pulse text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/json.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/sqlite.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

// One row of `signal_ledger`.
struct SignalLedgerEntry {
  std::int64_t id = 0;
  std::int64_t project_id = 0;
  std::string canonical_type;
  std::string profile;
  std::optional<std::string> subtype;
  std::string polarity;
  std::string state;
  std::optional<std::string> severity;
  std::optional<double> confidence;
  std::optional<std::int64_t> as_of;
  std::optional<std::string> evidence_refs_json;
  std::optional<std::string> mitigated_by_json;
  std::optional<std::string> current_next_action;
  std::int64_t miss_streak = 0;
  std::int64_t first_seen_at = 0;
  std::optional<std::int64_t> last_confirmed_at;
  std::int64_t last_changed_at = 0;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;

  static constexpr std::string_view json_name = "SignalLedgerEntry";
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const SignalLedgerEntry&) const = default;

  static StoreResult<SignalLedgerEntry> from_row(const Row& row);
};

// What a ledger upsert writes for one (project, canonical type).
struct SignalLedgerUpsert {
  std::int64_t project_id = 0;
  std::string canonical_type;
  std::string profile;
  std::string polarity;
  std::string state;
  std::optional<std::string> subtype;
  std::optional<std::string> severity;
  std::optional<double> confidence;
  std::optional<std::int64_t> as_of;
  std::optional<std::string> evidence_refs_json;
  std::optional<std::string> mitigated_by_json;
  std::optional<std::string> current_next_action;
  std::int64_t miss_streak = 0;
};

// Inserts or updates the row of (project, canonical type) as of `now`. The
// state 'confirmed' moves `last_confirmed_at` to now; a change of state moves
// `last_changed_at`; absent optional values clear their columns.
StoreResult<void> upsert_signal_ledger_entry(const ValidatedStore& store, const SignalLedgerUpsert& entry,
                                             std::int64_t now);

// The project's rows, last changed first, then by canonical type.
StoreResult<std::vector<SignalLedgerEntry>> get_signal_ledger_for_project(const ValidatedStore& store,
                                                                          std::int64_t project_id);

// Replaces the project's pulse text, stamped with the current time.
StoreResult<void> upsert_project_pulse(const ValidatedStore& store, std::int64_t project_id,
                                       std::string_view pulse_text, const std::optional<std::string>& model_id);

}  // namespace parvix::store
