#pragma once
// Companies and the claim of mail domains by CRM companies.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "parvix/core/projects.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/sqlite.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

// The columns every company read selects, in this order.
inline constexpr std::string_view kCompanyColumns =
    "id, name, description, domains, type, status, external_source, created_at, updated_at";

// One row of kCompanyColumns as a `Company`: unreadable domains read as the
// empty list, an unreadable type as Other("unknown"); a required column that
// holds NULL or a value of another storage class is a decode error.
StoreResult<core::Company> row_to_company(const Row& row);

// Inserts the company (its id ignored; its domains are not copied into
// `company_domains`); the new id.
StoreResult<std::int64_t> create_company(const ValidatedStore& store, const core::Company& company);

// The companies whose status is not exactly "archived", by name.
StoreResult<std::vector<core::Company>> list_companies(const ValidatedStore& store);

StoreResult<std::optional<core::Company>> get_company_by_external_source(const ValidatedStore& store,
                                                                         std::string_view external_source);

// A CRM company claims a mail domain (trimmed, ASCII lower-cased): the domain is
// attached to the company when it has no owner yet, and taken over from an
// owner that is not a CRM company; the company's empty primary domain is
// filled when no other company has that primary domain. True only when the
// domain was taken over. Runs in one transaction.
StoreResult<bool> attach_crm_company_domain(const ValidatedStore& store, std::int64_t company_id,
                                            std::string_view domain);

}  // namespace parvix::store
