// Project rows and their mapping to the `Project` record.
#include "parvix/store/repo_projects.hpp"

#include "repo_support.hpp"

namespace parvix::store {

namespace {

// An optional text column; a value that is not text reads as absent.
std::optional<std::string> lenient_text(const Row& row, int i) {
  auto v = row.get<std::optional<std::string>>(i);
  if (!v) return std::nullopt;
  return std::move(*v);
}

StoreResult<std::optional<core::Project>> one_project(const ValidatedStore& store, std::string_view sql,
                                                      const auto& key) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto st = (*conn)->prepare(sql, key);
  if (!st) return std::unexpected(st.error());
  auto more = st->step();
  if (!more) return std::unexpected(more.error());
  if (!*more) return std::optional<core::Project>();
  auto p = row_to_project(st->row());
  if (!p) return std::unexpected(p.error());
  return std::optional<core::Project>(std::move(*p));
}

}  // namespace

std::string project_type_to_db(const core::ProjectType& type) { return core::project_type_column(type); }

std::string project_status_to_db(core::ProjectStatus status) { return core::project_status_column(status); }

StoreResult<core::Project> row_to_project(const Row& row) {
  core::Project p;
  auto id = row.get<std::int64_t>(0);
  if (!id) return std::unexpected(id.error());
  p.id = *id;
  auto name = row.get<std::string>(1);
  if (!name) return std::unexpected(name.error());
  p.name = std::move(*name);
  auto description = row.get<std::optional<std::string>>(2);
  if (!description) return std::unexpected(description.error());
  p.description = std::move(*description);
  auto short_name = row.get<std::optional<std::string>>(3);
  if (!short_name) return std::unexpected(short_name.error());
  p.short_name = std::move(*short_name);
  auto code = row.get<std::optional<std::string>>(4);
  if (!code) return std::unexpected(code.error());
  p.code = code->value_or("");
  auto start = row.get<std::optional<std::int64_t>>(5);
  if (!start) return std::unexpected(start.error());
  p.start_date = *start;
  auto end = row.get<std::optional<std::int64_t>>(6);
  if (!end) return std::unexpected(end.error());
  p.end_date = *end;
  auto status = row.get<std::optional<std::string>>(7);
  if (!status) return std::unexpected(status.error());
  p.status = core::project_status_from_column(status->value_or(""));
  auto type = row.get<std::optional<std::string>>(8);
  if (!type) return std::unexpected(type.error());
  p.project_type = core::project_type_from_column(type->value_or(""));
  p.project_subtype = lenient_text(row, 9);
  auto company = row.get<std::optional<std::int64_t>>(10);
  if (!company) return std::unexpected(company.error());
  p.company_id = *company;
  auto aliases = row.get<std::optional<std::string>>(11);
  if (!aliases) return std::unexpected(aliases.error());
  p.aliases = core::string_list_from_column(aliases->value_or(""));
  auto external = row.get<std::optional<std::string>>(12);
  if (!external) return std::unexpected(external.error());
  p.external_source = std::move(*external);
  p.user_instructions = lenient_text(row, 13);
  auto created = row.get<std::int64_t>(14);
  if (!created) return std::unexpected(created.error());
  p.created_at = *created;
  auto updated = row.get<std::int64_t>(15);
  if (!updated) return std::unexpected(updated.error());
  p.updated_at = *updated;
  return p;
}

StoreResult<std::optional<core::Project>> get_project(const ValidatedStore& store, std::int64_t project_id) {
  static const std::string sql = "SELECT " + std::string(kProjectColumns) + " FROM projects WHERE id = ?";
  return one_project(store, sql, project_id);
}

StoreResult<std::optional<core::Project>> get_project_by_external_source(const ValidatedStore& store,
                                                                         std::string_view external_source) {
  static const std::string sql =
      "SELECT " + std::string(kProjectColumns) + " FROM projects WHERE external_source = ?";
  return one_project(store, sql, external_source);
}

StoreResult<std::vector<core::Project>> list_projects(const ValidatedStore& store) {
  static const std::string sql = "SELECT " + std::string(kProjectColumns) +
                                 " FROM projects WHERE lower(replace(COALESCE(status, ''), '\"', '')) != 'archived'"
                                 " ORDER BY last_activity_at DESC NULLS LAST, name";
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto st = (*conn)->prepare(sql);
  if (!st) return std::unexpected(st.error());
  std::vector<core::Project> out;
  auto r = st->for_each([&](const Row& row) -> StoreResult<void> {
    auto p = row_to_project(row);
    if (!p) return std::unexpected(p.error());
    out.push_back(std::move(*p));
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

StoreResult<std::int64_t> create_project(const ValidatedStore& store, const core::Project& p) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  return (*conn)->query_one<std::int64_t>(
      "INSERT INTO projects (name, description, short_name, code, start_date, end_date, status, project_type, "
      "project_subtype, company_id, aliases, external_source, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
      p.name, p.description, p.short_name, p.code, p.start_date, p.end_date, project_status_to_db(p.status),
      project_type_to_db(p.project_type), p.project_subtype, p.company_id, core::string_list_column(p.aliases),
      p.external_source, p.created_at, p.updated_at);
}

StoreResult<void> update_project(const ValidatedStore& store, const core::Project& p) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto r = (*conn)->execute(
      "UPDATE projects SET name = ?, description = ?, short_name = ?, code = ?, start_date = ?, end_date = ?, "
      "status = ?, project_type = ?, project_subtype = ?, company_id = ?, aliases = ?, user_instructions = ?, "
      "updated_at = ? WHERE id = ?",
      p.name, p.description, p.short_name, p.code, p.start_date, p.end_date, project_status_to_db(p.status),
      project_type_to_db(p.project_type), p.project_subtype, p.company_id, core::string_list_column(p.aliases),
      p.user_instructions, p.updated_at, p.id);
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace parvix::store
