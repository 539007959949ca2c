// The relationship alert commands: the open alerts across all people, most
// severe first, creating an alert and dismissing one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "parvix/desktop/command.hpp"
#include "parvix/desktop/store_state.hpp"
#include "parvix/store/person_profile.hpp"
#include "review_row_support.hpp"

namespace parvix::desktop::commands {

namespace {

using review_rows::failed;
using review_rows::read_named;
using store::RelationshipAlert;

constexpr std::uint32_t kDefaultAlertPage = 50;

// The rank compares the stored word exactly: "Critical" ranks with "low".
constexpr std::string_view kOpenAlerts =
    "SELECT id, person_id, alert_type, message, severity, created_at, dismissed_at FROM relationship_alerts "
    "WHERE dismissed_at IS NULL "
    "ORDER BY CASE severity WHEN 'critical' THEN 0 WHEN 'high' THEN 1 WHEN 'medium' THEN 2 ELSE 3 END, "
    "created_at DESC, id DESC LIMIT ?1";



store::StoreResult<RelationshipAlert> row_to_alert(const store::Row& row) {
  RelationshipAlert a;
  std::optional<store::StoreError> e;
  (void)(read_named(row, "id", a.id, e) && read_named(row, "person_id", a.person_id, e) &&
         read_named(row, "alert_type", a.alert_type, e) && read_named(row, "message", a.message, e) &&
         read_named(row, "severity", a.severity, e) && read_named(row, "created_at", a.created_at, e) &&
         read_named(row, "dismissed_at", a.dismissed_at, e));
  if (e) return std::unexpected(std::move(*e));
  return a;
}

store::StoreResult<std::vector<RelationshipAlert>> open_alerts(const store::ValidatedStore& db, std::uint32_t limit) {
  auto conn = PARVIX_TRY(db.acquire());
  auto st = PARVIX_TRY(conn->prepare(kOpenAlerts, static_cast<std::int64_t>(limit)));
  std::vector<RelationshipAlert> out;
  PARVIX_TRY(st.for_each([&](const store::Row& row) -> store::StoreResult<void> {
    out.push_back(PARVIX_TRY(row_to_alert(row)));
    return {};
  }));
  return out;
}

CommandResult<std::vector<RelationshipAlert>> list_relationship_alerts(State<StoreState> state,
                                                                       std::optional<std::uint32_t> limit) {
  auto rows = open_alerts(state->store, limit.value_or(kDefaultAlertPage));
  if (!rows) return failed("Failed to list relationship alerts: ", rows.error());
  return std::move(*rows);
}

// Nothing is checked: the person need not exist and any severity text is kept.
CommandResult<std::int64_t> create_relationship_alert(State<StoreState> state, std::int64_t person_id,
                                                      const std::string& alert_type, const std::string& message,
                                                      const std::optional<std::string>& severity) {
  const auto& db = state->store;
  auto conn = db.acquire();
  if (!conn) return failed("Failed to create relationship alert: ", conn.error());
  auto id = (*conn)->query_one<std::int64_t>(
      "INSERT INTO relationship_alerts (person_id, alert_type, message, severity, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5) RETURNING id",
      person_id, alert_type, message, severity.value_or("medium"), db.clock().unix_seconds());
  if (!id) return failed("Failed to create relationship alert: ", id.error());
  return *id;
}

// An unknown id changes nothing and is no failure.
CommandResult<void> dismiss_relationship_alert(State<StoreState> state, std::int64_t alert_id) {
  const auto& db = state->store;
  auto conn = db.acquire();
  if (!conn) return failed("Failed to dismiss relationship alert: ", conn.error());
  auto r = (*conn)->execute("UPDATE relationship_alerts SET dismissed_at = ?1 WHERE id = ?2",
                            db.clock().unix_seconds(), alert_id);
  if (!r) return failed("Failed to dismiss relationship alert: ", r.error());
  return {};
}

}  // namespace

extern const CommandDescriptor cmd_list_relationship_alerts =
    command<&list_relationship_alerts>("list_relationship_alerts", ExecutionKind::Async, {"state", "limit"});
extern const CommandDescriptor cmd_create_relationship_alert = command<&create_relationship_alert>(
    "create_relationship_alert", ExecutionKind::Async, {"state", "person_id", "alert_type", "message", "severity"});
extern const CommandDescriptor cmd_dismiss_relationship_alert = command<&dismiss_relationship_alert>(
    "dismiss_relationship_alert", ExecutionKind::Async, {"state", "alert_id"});

}  // namespace parvix::desktop::commands
