#pragma once
// People, project team members, the person rows of the people views, and the
// read of at most one row of a prepared query.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/people.hpp"
#include "parvix/core/projects.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/sqlite.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

// Row of "SELECT id, name, email, company_id, created_at, updated_at FROM people".
StoreResult<core::Person> row_to_person(const Row& row);

// Row of "SELECT id, project_id, name, email, role_type, created_at, updated_at
// FROM project_team_members"; the role reads as external only for "external"
// once trimmed and stripped of surrounding double quotes.
StoreResult<core::ProjectTeamMember> row_to_team_member(const Row& row);

// A row carrying the nineteen columns of `PersonRow`, read by name in field
// order: a missing column fails with the column-not-found error, a value of
// the wrong storage class with a decode error naming the column; NULL reads
// as absent, and as 0 or "" for the required fields.
StoreResult<core::PersonRow> row_to_person_row(const Row& row);

// Inserts the person with the address unchanged (a stored address fails on the
// unique constraint); the new id.
StoreResult<std::int64_t> create_person(const ValidatedStore& store, const core::Person& person);

// The person whose address equals `email` exactly.
StoreResult<std::optional<core::Person>> get_person_by_email(const ValidatedStore& store, std::string_view email);

// The project's team members ordered by name (byte order).
StoreResult<std::vector<core::ProjectTeamMember>> get_team_members(const ValidatedStore& store,
                                                                   std::int64_t project_id);

// Project id to its members' addresses, trimmed and ASCII lower-cased, in name
// order; empty addresses and projects without members are left out. Any
// number of ids may be asked for.
StoreResult<std::map<std::int64_t, std::vector<std::string>>> get_team_member_emails_map(
    const ValidatedStore& store, std::span<const std::int64_t> project_ids);

// Runs a prepared query on the store's pool and decodes its first row, if any;
// further rows are ignored. A query or decode failure is returned unchanged.
template <class T, class Decode, class... A>
StoreResult<std::optional<T>> fetch_optional_row(const ValidatedStore& store, std::string_view sql, Decode&& decode,
                                                 const A&... args) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto st = (*conn)->prepare(sql, args...);
  if (!st) return std::unexpected(st.error());
  auto more = st->step();
  if (!more) return std::unexpected(more.error());
  if (!*more) return std::optional<T>();
  StoreResult<T> value = decode(st->row());
  if (!value) return std::unexpected(value.error());
  return std::optional<T>(std::move(*value));
}

}  // namespace parvix::store
