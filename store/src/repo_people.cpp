// People and team members.
#include "parvix/store/repo_people.hpp"

#include "parvix/core/unicode.hpp"
#include "repo_support.hpp"

namespace parvix::store {

namespace {

using repo_detail::read_named;

// A required column whose NULL reads as the type's empty value.
template <class T>
bool read_named_or_empty(const Row& row, std::string_view name, T& out, std::optional<StoreError>& error) {
  std::optional<T> v;
  if (!read_named(row, name, v, error)) return false;
  out = v.value_or(T{});
  return true;
}

}  // namespace

StoreResult<core::Person> row_to_person(const Row& row) {
  core::Person p;
  auto id = row.get<std::int64_t>(0);
  if (!id) return std::unexpected(id.error());
  p.id = *id;
  auto name = row.get<std::string>(1);
  if (!name) return std::unexpected(name.error());
  p.name = std::move(*name);
  auto email = row.get<std::string>(2);
  if (!email) return std::unexpected(email.error());
  p.email = std::move(*email);
  auto company = row.get<std::optional<std::int64_t>>(3);
  if (!company) return std::unexpected(company.error());
  p.company_id = *company;
  auto created = row.get<std::int64_t>(4);
  if (!created) return std::unexpected(created.error());
  p.created_at = *created;
  auto updated = row.get<std::int64_t>(5);
  if (!updated) return std::unexpected(updated.error());
  p.updated_at = *updated;
  return p;
}

StoreResult<core::ProjectTeamMember> row_to_team_member(const Row& row) {
  core::ProjectTeamMember m;
  auto id = row.get<std::int64_t>(0);
  if (!id) return std::unexpected(id.error());
  m.id = *id;
  auto project = row.get<std::int64_t>(1);
  if (!project) return std::unexpected(project.error());
  m.project_id = *project;
  auto name = row.get<std::string>(2);
  if (!name) return std::unexpected(name.error());
  m.name = std::move(*name);
  auto email = row.get<std::string>(3);
  if (!email) return std::unexpected(email.error());
  m.email = std::move(*email);
  auto role = row.get<std::string>(4);
  if (!role) return std::unexpected(role.error());
  m.role_type = core::team_role_from_column(*role);
  auto created = row.get<std::int64_t>(5);
  if (!created) return std::unexpected(created.error());
  m.created_at = *created;
  auto updated = row.get<std::int64_t>(6);
  if (!updated) return std::unexpected(updated.error());
  m.updated_at = *updated;
  return m;
}

StoreResult<core::PersonRow> row_to_person_row(const Row& row) {
  core::PersonRow p;
  std::optional<StoreError> e;
  (void)(read_named_or_empty(row, "id", p.id, e) && read_named_or_empty(row, "name", p.name, e) &&
      read_named_or_empty(row, "email", p.email, e) && read_named(row, "display_name", p.display_name, e) &&
      read_named(row, "title", p.title, e) && read_named(row, "phone", p.phone, e) &&
      read_named(row, "company_id", p.company_id, e) && read_named(row, "company_name", p.company_name, e) &&
      read_named(row, "is_external", p.is_external, e) && read_named(row, "last_seen_at", p.last_seen_at, e) &&
      read_named(row, "relationship_stage", p.relationship_stage, e) &&
      read_named(row, "relationship_strength", p.relationship_strength, e) &&
      read_named(row, "relationship_strength_source", p.relationship_strength_source, e) &&
      read_named(row, "priority_level", p.priority_level, e) &&
      read_named(row, "priority_level_source", p.priority_level_source, e) &&
      read_named(row, "next_follow_up_at", p.next_follow_up_at, e) && read_named(row, "crm_notes", p.crm_notes, e) &&
      read_named(row, "crm_updated_at", p.crm_updated_at, e) && read_named_or_empty(row, "created_at", p.created_at, e));
  if (e) return std::unexpected(std::move(*e));
  return p;
}

StoreResult<std::int64_t> create_person(const ValidatedStore& store, const core::Person& p) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  return (*conn)->query_one<std::int64_t>(
      "INSERT INTO people (name, email, company_id, created_at, updated_at) VALUES (?, ?, ?, ?, ?) RETURNING id",
      p.name, p.email, p.company_id, p.created_at, p.updated_at);
}

StoreResult<std::optional<core::Person>> get_person_by_email(const ValidatedStore& store, std::string_view email) {
  return fetch_optional_row<core::Person>(
      store, "SELECT id, name, email, company_id, created_at, updated_at FROM people WHERE email = ?",
      [](const Row& row) { return row_to_person(row); }, email);
}

StoreResult<std::vector<core::ProjectTeamMember>> get_team_members(const ValidatedStore& store,
                                                                   std::int64_t project_id) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto st = (*conn)->prepare(
      "SELECT id, project_id, name, email, role_type, created_at, updated_at FROM project_team_members "
      "WHERE project_id = ? ORDER BY name",
      project_id);
  if (!st) return std::unexpected(st.error());
  std::vector<core::ProjectTeamMember> out;
  auto r = st->for_each([&](const Row& row) -> StoreResult<void> {
    auto m = row_to_team_member(row);
    if (!m) return std::unexpected(m.error());
    out.push_back(std::move(*m));
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

StoreResult<std::map<std::int64_t, std::vector<std::string>>> get_team_member_emails_map(
    const ValidatedStore& store, std::span<const std::int64_t> project_ids) {
  std::map<std::int64_t, std::vector<std::string>> out;
  if (project_ids.empty()) return out;
  auto ids = repo_detail::unique_in_order(project_ids);
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  for (std::size_t start = 0; start < ids.size(); start += repo_detail::kInListChunk) {
    auto chunk = std::span<const std::int64_t>(ids).subspan(start, std::min(repo_detail::kInListChunk, ids.size() - start));
    auto st = (*conn)->prepare("SELECT project_id, email FROM project_team_members WHERE project_id IN (" +
                               repo_detail::placeholders(chunk.size()) + ") ORDER BY project_id, name");
    if (!st) return std::unexpected(st.error());
    if (auto b = repo_detail::bind_ids(*st, chunk); !b) return std::unexpected(b.error());
    auto r = st->for_each([&](const Row& row) -> StoreResult<void> {
      auto project = row.get<std::int64_t>(0);
      if (!project) return std::unexpected(project.error());
      auto email = row.get<std::string>(1);
      if (!email) return std::unexpected(email.error());
      auto normalized = core::unicode::ascii_lower(core::unicode::trim(*email));
      if (normalized.empty()) return {};
      out[*project].push_back(std::move(normalized));
      return {};
    });
    if (!r) return std::unexpected(r.error());
  }
  return out;
}

}  // namespace parvix::store
