// Company rows and the CRM domain claim.
#include "parvix/store/repo_companies.hpp"

#include "parvix/core/unicode.hpp"
#include "repo_support.hpp"

namespace parvix::store {

namespace {

StoreResult<std::vector<core::Company>> company_rows(Statement& st) {
  std::vector<core::Company> out;
  auto r = st.for_each([&](const Row& row) -> StoreResult<void> {
    auto c = row_to_company(row);
    if (!c) return std::unexpected(c.error());
    out.push_back(std::move(*c));
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

// Sets the company's primary domain when it has none and no other company has
// that domain as its primary domain.
StoreResult<void> fill_primary_domain(Connection& conn, std::int64_t company_id, const std::string& domain,
                                      std::int64_t now) {
  auto r = conn.execute(
      "UPDATE companies SET registrable_domain = ?1, updated_at = ?2 "
      "WHERE id = ?3 AND (registrable_domain IS NULL OR registrable_domain = '') "
      "AND NOT EXISTS (SELECT 1 FROM companies other WHERE other.registrable_domain = ?1 AND other.id <> ?3)",
      domain, now, company_id);
  if (!r) return std::unexpected(r.error());
  return {};
}

StoreResult<bool> claim_in_tx(Connection& conn, const ValidatedStore& store, std::int64_t company_id,
                              const std::string& domain) {
  auto now = repo_detail::unix_now(store);
  auto inserted = conn.execute(
      "INSERT OR IGNORE INTO company_domains (company_id, domain, created_at) VALUES (?, ?, ?)", company_id, domain,
      now);
  if (!inserted) return std::unexpected(inserted.error());
  if (auto r = fill_primary_domain(conn, company_id, domain, now); !r) return std::unexpected(r.error());

  auto owner = conn.query_optional<std::int64_t>("SELECT company_id FROM company_domains WHERE domain = ?", domain);
  if (!owner) return std::unexpected(owner.error());
  if (!*owner || **owner == company_id) return false;
  auto former = **owner;

  auto crm_owner = conn.query_optional<std::int64_t>(
      "SELECT 1 FROM companies WHERE id = ? AND external_source IS NOT NULL AND external_source != '' "
      "AND instr(external_source, ':company:') > 0",
      former);
  if (!crm_owner) return std::unexpected(crm_owner.error());
  if (*crm_owner) return false;

  now = repo_detail::unix_now(store);
  auto moved = conn.execute("UPDATE company_domains SET company_id = ? WHERE domain = ?", company_id, domain);
  if (!moved) return std::unexpected(moved.error());
  auto released = conn.execute(
      "UPDATE companies SET registrable_domain = NULL, updated_at = ? WHERE id = ? AND registrable_domain = ?", now,
      former, domain);
  if (!released) return std::unexpected(released.error());
  if (auto r = fill_primary_domain(conn, company_id, domain, now); !r) return std::unexpected(r.error());
  return true;
}

}  // namespace

StoreResult<core::Company> row_to_company(const Row& row) {
  core::Company c;
  auto id = row.get<std::int64_t>(0);
  if (!id) return std::unexpected(id.error());
  c.id = *id;
  auto name = row.get<std::string>(1);
  if (!name) return std::unexpected(name.error());
  c.name = std::move(*name);
  auto description = row.get<std::optional<std::string>>(2);
  if (!description) return std::unexpected(description.error());
  c.description = std::move(*description);
  // The column is nullable (the schema's own triggers write NULL): no domains.
  auto domains = row.get<std::optional<std::string>>(3);
  if (!domains) return std::unexpected(domains.error());
  c.domains = core::string_list_from_column(domains->value_or(""));
  auto type = row.get<std::string>(4);
  if (!type) return std::unexpected(type.error());
  c.type = core::company_type_from_column(*type);
  auto status = row.get<std::string>(5);
  if (!status) return std::unexpected(status.error());
  c.status = std::move(*status);
  auto external = row.get<std::optional<std::string>>(6);
  if (!external) return std::unexpected(external.error());
  c.external_source = std::move(*external);
  auto created = row.get<std::int64_t>(7);
  if (!created) return std::unexpected(created.error());
  c.created_at = *created;
  auto updated = row.get<std::int64_t>(8);
  if (!updated) return std::unexpected(updated.error());
  c.updated_at = *updated;
  return c;
}

StoreResult<std::int64_t> create_company(const ValidatedStore& store, const core::Company& c) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  return (*conn)->query_one<std::int64_t>(
      "INSERT INTO companies (name, description, domains, type, status, external_source, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
      c.name, c.description, core::string_list_column(c.domains), core::company_type_column(c.type), c.status,
      c.external_source, c.created_at, c.updated_at);
}

StoreResult<std::vector<core::Company>> list_companies(const ValidatedStore& store) {
  static const std::string sql =
      "SELECT " + std::string(kCompanyColumns) + " FROM companies WHERE status != 'archived' ORDER BY name";
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto st = (*conn)->prepare(sql);
  if (!st) return std::unexpected(st.error());
  return company_rows(*st);
}

StoreResult<std::optional<core::Company>> get_company_by_external_source(const ValidatedStore& store,
                                                                         std::string_view external_source) {
  static const std::string sql =
      "SELECT " + std::string(kCompanyColumns) + " FROM companies WHERE external_source = ?";
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto st = (*conn)->prepare(sql, external_source);
  if (!st) return std::unexpected(st.error());
  auto more = st->step();
  if (!more) return std::unexpected(more.error());
  if (!*more) return std::optional<core::Company>();
  auto c = row_to_company(st->row());
  if (!c) return std::unexpected(c.error());
  return std::optional<core::Company>(std::move(*c));
}

StoreResult<bool> attach_crm_company_domain(const ValidatedStore& store, std::int64_t company_id,
                                            std::string_view domain) {
  auto normalized = core::unicode::ascii_lower(core::unicode::trim(domain));
  if (normalized.empty()) return false;
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto tx = Transaction::begin(**conn);
  if (!tx) return std::unexpected(tx.error());
  auto claimed = claim_in_tx(**conn, store, company_id, normalized);
  if (!claimed) return claimed;  // the transaction rolls back
  if (auto c = tx->commit(); !c) return std::unexpected(c.error());
  return *claimed;
}

}  // namespace parvix::store
