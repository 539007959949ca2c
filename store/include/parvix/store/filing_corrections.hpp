#pragma once
// The two filing corrections that the CRM sync runs: releasing company domains
// that the CRM's own accounts and contacts do not support, and removing the
// automatic filing tags that the current rules would no longer make. Both are
// repeatable: a second run over unchanged data changes nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "parvix/store/error.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

// Reasons stored in `filing_tag_removals.removed_because`.
inline constexpr std::string_view kRemovedNoOutsideAtCompany = "no outside person is at this company's domains";
inline constexpr std::string_view kRemovedAllAtReleasedDomain =
    "all outside people are at a domain released from this company";
inline constexpr std::string_view kRemovedNobodyInThread = "nobody at this customer's domains is in the thread";

// Reasons stored in `crm_domain_releases.reason`.
inline constexpr std::string_view kReleaseNoContact = "no contact on this account uses it";
inline constexpr std::string_view kReleaseMostElsewhere = "most contacts with this domain are on other accounts";
inline constexpr std::string_view kReleaseTooFewContacts =
    "too few contacts on the account; only its CRM domain is kept";

struct FilingTagRemovals {
  std::uint64_t domain_removed = 0;
  std::uint64_t thread_removed = 0;
  bool operator==(const FilingTagRemovals&) const = default;
};

// Removes the automatic tags ("domain_filing_auto", "domain_backfill_retag",
// "scan_identify_auto", "crm_thread_inheritance") whose evidence no longer
// holds, each first copied to `filing_tag_removals` with its reason, all in
// one transaction. Tags set by hand are never touched. Off (0, 0) when
// PARVIX_FILING_TAG_CLEANUP is off. A failed read of the user's own domains
// ends the run with its error: an unknown set is never taken for an empty one.
StoreResult<FilingTagRemovals> remove_unsupported_filing_tags(const ValidatedStore& store);

// The bare domain of a CRM account's domain or website field: scheme, path,
// port, trailing dots and a leading "www." removed; none when the rest is not
// a plain domain or is a free-mail service.
std::optional<std::string> clean_record_domain(std::string_view text);

// Takes off the companies of deals of this CRM the domains that its contacts
// do not support, records each in `crm_domain_releases`, all in one
// transaction; the number of (company, domain) pairs released. Only
// Salesforce is handled; 0 when PARVIX_CRM_FOREIGN_DOMAIN_RELEASE is off.
StoreResult<std::uint64_t> release_foreign_crm_company_domains(const ValidatedStore& store,
                                                               std::string_view source_system);

}  // namespace parvix::store
