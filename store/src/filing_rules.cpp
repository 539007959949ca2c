// Own, customer, participant and thread domains of deterministic filing.
#include "parvix/store/filing_rules.hpp"

#include <algorithm>

#include "parvix/core/clock.hpp"
#include "parvix/store/repo_filing_domains.hpp"
#include "repo_support.hpp"

namespace parvix::store {

namespace filing_rules {

bool domain_belongs(std::string_view domain, std::string_view parent) {
  auto d = norm(domain);
  auto p = norm(parent);
  if (p.empty()) return false;
  if (d == p) return true;
  return d.size() > p.size() && d.ends_with(p) && d[d.size() - p.size() - 1] == '.';
}

bool belongs_to_any(std::string_view domain, const DomainSet& parents) {
  return std::any_of(parents.begin(), parents.end(), [&](const std::string& p) { return domain_belongs(domain, p); });
}

bool related_to_own(std::string_view domain, const DomainSet& own) {
  return std::any_of(own.begin(), own.end(),
                     [&](const std::string& o) { return domain_belongs(domain, o) || domain_belongs(o, domain); });
}

std::int64_t now_ts() { return std::max<std::int64_t>(0, core::system_clock().unix_seconds()); }

}  // namespace filing_rules

namespace {

using filing_rules::DomainSet;

// Adds the normalised text of each row's first column; NULL and empty values are left out.
StoreResult<void> collect_domains(Statement& st, DomainSet& out) {
  return st.for_each([&](const Row& row) -> StoreResult<void> {
    auto v = PARVIX_TRY(row.get<SqlValue>(0));
    if (auto* text = std::get_if<std::string>(&v)) {
      auto d = filing_rules::norm(*text);
      if (!d.empty()) out.insert(std::move(d));
    }
    return {};
  });
}

}  // namespace

StoreResult<DomainSet> filing_own_domains_checked(const ValidatedStore& store) {
  DomainSet out;
  for (const auto& d : PARVIX_TRY(own_registrable_domains(store, 3))) {
    auto n = filing_rules::norm(d);
    if (!n.empty()) out.insert(std::move(n));
  }
  return out;
}

DomainSet filing_own_domains(const ValidatedStore& store) { return filing_own_domains_checked(store).value_or(DomainSet{}); }

StoreResult<DomainSet> project_customer_domains(const ValidatedStore& store, std::int64_t project_id,
                                                const DomainSet& own) {
  auto conn = PARVIX_TRY(store.acquire());
  auto st = PARVIX_TRY(conn->prepare(
      "SELECT cd.domain FROM projects p JOIN company_domains cd ON cd.company_id = p.company_id WHERE p.id = ?1"
      " UNION ALL"
      " SELECT CASE WHEN j.type = 'text' THEN j.value END FROM projects p JOIN companies c ON c.id = p.company_id,"
      "  json_each(CASE WHEN json_valid(c.domains) AND json_type(c.domains) = 'array' THEN c.domains ELSE '[]' END) j"
      "  WHERE p.id = ?1"
      " UNION ALL"
      " SELECT c.registrable_domain FROM projects p JOIN companies c ON c.id = p.company_id WHERE p.id = ?1",
      project_id));
  DomainSet all;
  PARVIX_TRY(collect_domains(st, all));
  DomainSet out;
  for (auto& d : all)
    if (!filing_rules::related_to_own(d, own)) out.insert(d);
  return out;
}

StoreResult<DomainSet> email_participant_domains(const ValidatedStore& store, std::int64_t email_id) {
  auto conn = PARVIX_TRY(store.acquire());
  auto st = PARVIX_TRY(conn->prepare(
      "SELECT LOWER(SUBSTR(from_email, INSTR(from_email, '@') + 1)) FROM emails"
      " WHERE id = ?1 AND INSTR(COALESCE(from_email, ''), '@') > 0"
      " UNION ALL"
      " SELECT LOWER(SUBSTR(email, INSTR(email, '@') + 1)) FROM email_recipients"
      " WHERE email_id = ?1 AND INSTR(COALESCE(email, ''), '@') > 0",
      email_id));
  DomainSet out;
  PARVIX_TRY(collect_domains(st, out));
  return out;
}

StoreResult<filing_rules::Corroboration> thread_corroborates_project(const ValidatedStore& store,
                                                                     std::string_view source_kind,
                                                                     std::string_view thread_id,
                                                                     std::int64_t project_id, const DomainSet& own) {
  using filing_rules::Corroboration;
  auto customer = PARVIX_TRY(project_customer_domains(store, project_id, own));
  if (customer.empty()) return Corroboration::Undecided;
  auto conn = PARVIX_TRY(store.acquire());
  auto st = PARVIX_TRY(conn->prepare(
      "WITH thread AS (SELECT id, from_email FROM emails WHERE source_kind = ?1 AND thread_id = ?2)"
      " SELECT LOWER(SUBSTR(from_email, INSTR(from_email, '@') + 1)) FROM thread"
      " WHERE INSTR(COALESCE(from_email, ''), '@') > 0"
      " UNION"
      " SELECT LOWER(SUBSTR(r.email, INSTR(r.email, '@') + 1)) FROM email_recipients r JOIN thread t ON t.id = r.email_id"
      " WHERE INSTR(COALESCE(r.email, ''), '@') > 0",
      source_kind, thread_id));
  DomainSet people;
  PARVIX_TRY(collect_domains(st, people));
  for (const auto& d : people)
    if (filing_rules::belongs_to_any(d, customer)) return Corroboration::Yes;
  return Corroboration::No;
}

}  // namespace parvix::store
