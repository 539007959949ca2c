// Company details, CRM deal fields and the project close date.
#include "parvix/store/company_details.hpp"

#include "person_touches.hpp"
#include "parvix/store/repo_people.hpp"
#include "parvix/core/error.hpp"
#include "repo_support.hpp"

namespace parvix::store {

using repo_detail::read_named;

void CompanyRow::read_json(core::json::ObjectReader& r) {
  r.required("id", id)
      .required("name", name)
      .optional("registrable_domain", registrable_domain)
      .optional("company_type", company_type)
      .optional("status", status)
      .optional("website_url", website_url)
      .optional("legal_name", legal_name)
      .required("created_at", created_at);
}

void CompanyRow::write_json(core::json::ObjectWriter& w) const {
  w.field("id", id)
      .field("name", name)
      .field("registrable_domain", registrable_domain)
      .field("company_type", company_type)
      .field("status", status)
      .field("website_url", website_url)
      .field("legal_name", legal_name)
      .field("created_at", created_at);
}

void CompanyDetailsView::read_json(core::json::ObjectReader& r) {
  r.required("company", company)
      .required("domains", domains)
      .optional("summary", summary)
      .required("touchpoints", touchpoints);
}

void CompanyDetailsView::write_json(core::json::ObjectWriter& w) const {
  w.field("company", company)
      .field("domains", domains)
      .field("summary", summary)
      .field("touchpoints", touchpoints);
}

void DealCrmFields::read_json(core::json::ObjectReader& r) {
  r.optional("source_system", source_system)
      .optional("stage", stage)
      .optional("status", status)
      .optional("amount", amount)
      .optional("close_date", close_date)
      .optional("owner_name", owner_name)
      .optional("probability", probability)
      .optional("forecast_category", forecast_category)
      .optional("deal_type", deal_type)
      .optional("next_step", next_step)
      .optional("source_last_modified_at", source_last_modified_at);
}

void DealCrmFields::write_json(core::json::ObjectWriter& w) const {
  w.field("source_system", source_system)
      .field("stage", stage)
      .field("status", status)
      .field("amount", amount)
      .field("close_date", close_date)
      .field("owner_name", owner_name)
      .field("probability", probability)
      .field("forecast_category", forecast_category)
      .field("deal_type", deal_type)
      .field("next_step", next_step)
      .field("source_last_modified_at", source_last_modified_at);
}

namespace {

template <class T>
std::unexpected<StoreError> pass(const StoreResult<T>& r) {
  return std::unexpected(r.error());
}

// A value that cannot be read as its type reads as absent.
template <class T>
std::optional<T> lenient(const Row& row, std::string_view name) {
  auto v = row.get<std::optional<T>>(name);
  return v ? *v : std::nullopt;
}

}  // namespace

StoreResult<CompanyRow> row_to_company_row(const Row& row) {
  CompanyRow c;
  std::optional<StoreError> e;
  (void)(read_named(row, "id", c.id, e) && read_named(row, "name", c.name, e) &&
         read_named(row, "registrable_domain", c.registrable_domain, e) &&
         read_named(row, "type", c.company_type, e) && read_named(row, "status", c.status, e) &&
         read_named(row, "website_url", c.website_url, e) && read_named(row, "legal_name", c.legal_name, e) &&
         read_named(row, "created_at", c.created_at, e));
  if (e) return std::unexpected(std::move(*e));
  return c;
}

StoreResult<CompanyDetailsView> get_company_details(const ValidatedStore& store, std::int64_t company_id) {
  CompanyDetailsView out;
  {
    auto conn = PARVIX_TRY(store.acquire());
    auto st = conn->prepare(
        "SELECT id, name, registrable_domain, type, status, website_url, legal_name, created_at FROM companies "
        "WHERE id = ?1",
        company_id);
    if (!st) return pass(st);
    auto more = st->step();
    if (!more) return pass(more);
    if (!*more) return db_fail(DbErrorKind::RowNotFound, "no rows returned by a query that expected to return at least one row");
    out.company = PARVIX_TRY(row_to_company_row(st->row()));

    auto domains = conn->prepare("SELECT domain FROM company_domains WHERE company_id = ?1 ORDER BY domain",
                                    company_id);
    if (!domains) return pass(domains);
    auto r = domains->for_each([&](const Row& d) -> StoreResult<void> {
      auto v = d.get<std::string>(0);
      if (!v) return pass(v);
      out.domains.push_back(std::move(*v));
      return {};
    });
    if (!r) return pass(r);
  }
  if (auto s = touch_summary(store, company_mail_match(), SqlValue(company_id))) out.summary = *s;
  if (auto t = touchpoints(store, company_mail_match(), SqlValue(company_id), 20)) out.touchpoints = std::move(*t);
  return out;
}

StoreResult<std::optional<DealCrmFields>> get_deal_crm_fields(const ValidatedStore& store, std::int64_t project_id) {
  return fetch_optional_row<DealCrmFields>(
      store,
      "SELECT source_system, stage, status, amount, close_date, owner_name, probability, forecast_category, "
      "deal_type, next_step, source_last_modified_at FROM external_records "
      "WHERE mapped_project_id = ?1 AND source_object IN ('deal', 'opportunity') "
      "ORDER BY COALESCE(source_last_modified_at, last_seen_at) DESC LIMIT 1",
      [](const Row& row) -> StoreResult<DealCrmFields> {
        DealCrmFields f;
        std::optional<StoreError> e;
        (void)(read_named(row, "source_system", f.source_system, e) && read_named(row, "stage", f.stage, e) &&
               read_named(row, "status", f.status, e) && read_named(row, "amount", f.amount, e) &&
               read_named(row, "close_date", f.close_date, e) && read_named(row, "owner_name", f.owner_name, e) &&
               read_named(row, "source_last_modified_at", f.source_last_modified_at, e));
        if (e) return std::unexpected(std::move(*e));
        f.probability = lenient<double>(row, "probability");
        f.forecast_category = lenient<std::string>(row, "forecast_category");
        f.deal_type = lenient<std::string>(row, "deal_type");
        f.next_step = lenient<std::string>(row, "next_step");
        return f;
      },
      project_id);
}

StoreResult<std::optional<std::int64_t>> get_project_close_date(const ValidatedStore& store, std::int64_t project_id) {
  auto conn = PARVIX_TRY(store.acquire());
  auto exists = conn->query_one<std::int64_t>(
      "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'external_records'");
  if (!exists || *exists == 0) return std::optional<std::int64_t>();
  return conn->query_optional<std::int64_t>(
      "SELECT close_date FROM external_records WHERE mapped_project_id = ?1 AND close_date IS NOT NULL "
      "ORDER BY COALESCE(source_last_modified_at, last_seen_at) DESC LIMIT 1",
      project_id);
}

}  // namespace parvix::store
