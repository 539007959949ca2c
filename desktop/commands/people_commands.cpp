// The people commands: the searchable people list with the personal CRM
// columns, one person's CRM profile, and the update of the person's
// relationship stage, strength, priority, follow-up time and notes.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "parvix/core/json.hpp"
#include "parvix/core/people.hpp"
#include "parvix/desktop/command.hpp"
#include "parvix/desktop/store_state.hpp"
#include "parvix/store/person_profile.hpp"
#include "parvix/store/repo_people.hpp"

namespace parvix::desktop::commands {

namespace {

constexpr std::uint32_t kDefaultPeoplePage = 100;
constexpr std::uint32_t kDefaultTouchpoints = 20;
constexpr std::uint32_t kReadBackTouchpoints = 10;

// Parameters: (1) search, (2) limit, (3) offset, (4) company id or NULL. The
// list shows the stored CRM values as they are; automatic strength and
// priority are left to the profile.
constexpr std::string_view kListPeople =
    "SELECT p.id AS id, p.name AS name, p.email AS email, p.display_name AS display_name, p.title AS title, "
    "p.phone AS phone, p.company_id AS company_id, c.name AS company_name, p.is_external AS is_external, "
    "p.last_seen_at AS last_seen_at, cp.relationship_stage AS relationship_stage, "
    "cp.relationship_strength AS relationship_strength, "
    "CASE WHEN cp.relationship_strength IS NULL THEN 'auto' ELSE 'manual' END AS relationship_strength_source, "
    "cp.priority_level AS priority_level, "
    "CASE WHEN cp.priority_level IS NULL THEN 'auto' ELSE 'manual' END AS priority_level_source, "
    "cp.next_follow_up_at AS next_follow_up_at, cp.notes AS crm_notes, cp.updated_at AS crm_updated_at, "
    "p.created_at AS created_at "
    "FROM people p LEFT JOIN companies c ON c.id = p.company_id "
    "LEFT JOIN personal_crm_profiles cp ON cp.person_id = p.id "
    "WHERE (?1 = '' OR p.name LIKE '%' || ?1 || '%' OR p.email LIKE '%' || ?1 || '%') "
    "AND (?4 IS NULL OR p.company_id = ?4) "
    "ORDER BY p.last_seen_at IS NULL, p.last_seen_at DESC, p.created_at DESC, p.id DESC "
    "LIMIT ?2 OFFSET ?3";

// One statement: a second update replaces every CRM field and keeps the
// row's `created_at`.
constexpr std::string_view kUpsertProfile =
    "INSERT INTO personal_crm_profiles (person_id, relationship_stage, relationship_strength, priority_level, "
    "next_follow_up_at, notes, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
    "ON CONFLICT(person_id) DO UPDATE SET relationship_stage = excluded.relationship_stage, "
    "relationship_strength = excluded.relationship_strength, priority_level = excluded.priority_level, "
    "next_follow_up_at = excluded.next_follow_up_at, notes = excluded.notes, updated_at = excluded.updated_at";

// The CRM fields the window sends; absent or null clears a field.
struct UpdatePersonCrmRequest {
  std::string relationship_stage;
  std::optional<std::int64_t> relationship_strength;
  std::optional<std::int64_t> priority_level;
  std::optional<std::int64_t> next_follow_up_at;
  std::optional<std::string> notes;

  static constexpr std::string_view json_name = "UpdatePersonCrmRequest";
  void read_json(core::json::ObjectReader& r) {
    r.required("relationship_stage", relationship_stage)
        .optional("relationship_strength", relationship_strength)
        .optional("priority_level", priority_level)
        .optional("next_follow_up_at", next_follow_up_at)
        .optional("notes", notes);
  }
};

std::unexpected<std::string> failed(std::string_view prefix, std::string_view cause) {
  return command_error(fmt::format("{}{}", prefix, cause));
}

std::optional<std::int64_t> clamped(std::optional<std::int64_t> v, std::int64_t lo, std::int64_t hi) {
  if (!v) return std::nullopt;
  return std::clamp(*v, lo, hi);
}

// A person without a `people` row is refused by the row's foreign key.
store::StoreResult<void> write_profile(const store::ValidatedStore& db, std::int64_t person_id,
                                       const UpdatePersonCrmRequest& request) {
  auto now = db.clock().unix_seconds();
  auto conn = PARVIX_TRY(db.acquire());
  PARVIX_TRY(conn->execute(kUpsertProfile, person_id, request.relationship_stage,
                           clamped(request.relationship_strength, 1, 5), clamped(request.priority_level, 1, 3),
                           request.next_follow_up_at, request.notes, now, now));
  return {};
}

CommandResult<std::vector<core::PersonRow>> list_people(State<StoreState> state,
                                                         const std::optional<std::string>& search,
                                                         std::optional<std::int64_t> company_id,
                                                         std::optional<std::uint32_t> limit,
                                                         std::optional<std::uint32_t> offset) {
  constexpr std::string_view prefix = "Failed to list people: ";
  auto conn = state->store.acquire();
  if (!conn) return failed(prefix, conn.error().text());
  auto st = (*conn)->prepare(kListPeople, search.value_or(""), limit.value_or(kDefaultPeoplePage),
                             offset.value_or(0), company_id);
  if (!st) return failed(prefix, st.error().text());
  std::vector<core::PersonRow> people;
  auto r = st->for_each([&](const store::Row& row) -> store::StoreResult<void> {
    people.push_back(PARVIX_TRY(store::row_to_person_row(row)));
    return {};
  });
  if (!r) return failed(prefix, r.error().text());
  return people;
}

CommandResult<store::PersonCrmProfile> get_person_crm_profile(State<StoreState> state, std::int64_t person_id,
                                                              std::optional<std::uint32_t> limit) {
  auto profile = store::get_person_crm_profile(state->store, person_id, limit.value_or(kDefaultTouchpoints));
  if (!profile) return failed("Failed to load person CRM profile: ", profile.error().text());
  if (!*profile) return command_error(fmt::format("Person not found: {}", person_id));
  return std::move(**profile);
}

// Strength is held within 1..5 and priority within 1..3; the answer is the
// person as the profile shows them, automatic values filled in.
CommandResult<core::PersonRow> update_person_crm(State<StoreState> state, std::int64_t person_id,
                                                 const UpdatePersonCrmRequest& request) {
  constexpr std::string_view prefix = "Failed to update person CRM profile: ";
  const auto& db = state->store;
  if (auto written = write_profile(db, person_id, request); !written) return failed(prefix, written.error().text());
  auto profile = store::get_person_crm_profile(db, person_id, kReadBackTouchpoints);
  if (!profile) return failed(prefix, profile.error().text());
  if (!*profile) return failed(prefix, fmt::format("Person not found: {}", person_id));
  return std::move((*profile)->person);
}

}  // namespace

extern const CommandDescriptor cmd_list_people = command<&list_people>(
    "list_people", ExecutionKind::Async, {"state", "search", "company_id", "limit", "offset"});
extern const CommandDescriptor cmd_get_person_crm_profile = command<&get_person_crm_profile>(
    "get_person_crm_profile", ExecutionKind::Async, {"state", "person_id", "limit"});
extern const CommandDescriptor cmd_update_person_crm =
    command<&update_person_crm>("update_person_crm", ExecutionKind::Async, {"state", "person_id", "request"});

}  // namespace parvix::desktop::commands
