#pragma once
// The domain vocabulary of deterministic mail filing: which domains are the
// user's own, which belong to a project's customer, which take part in a mail
// or a thread, and whether a thread corroborates a project. The name side
// (words, name keys, the company a subject names, the switches) is in
// filing_names.hpp; `norm`, `company_names` and `crm_logged_partner_companies`
// in repo_queries.hpp; `email_subjects` in repo_identify_mail.hpp.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "parvix/store/error.hpp"
#include "parvix/store/filing_names.hpp"
#include "parvix/store/repo_queries.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store::filing_rules {

// Distinct normalised domains; the order means nothing.
using DomainSet = std::unordered_set<std::string>;

// Whether a thread's people back a project: undecided when the project has no
// customer domain to judge by.
enum class Corroboration { Yes, No, Undecided };

// Source kinds of mail that a CRM logged, in this order.
inline constexpr std::array<std::string_view, 3> kCrmSourceKinds = {"salesforce", "hubspot", "pipedrive"};

// True when the domain equals the parent or lies under it ("a.b.com" under
// "b.com", not "xb.com"); both are normalised first; an empty parent is false.
bool domain_belongs(std::string_view domain, std::string_view parent);

// Whether `domain` belongs to any of `parents`.
bool belongs_to_any(std::string_view domain, const DomainSet& parents);

// True when the domain is an own domain, a subdomain of one or a parent of one.
bool related_to_own(std::string_view domain, const DomainSet& own);

// Current Unix time in whole seconds; 0 when the clock reads before 1970.
std::int64_t now_ts();

}  // namespace parvix::store::filing_rules

namespace parvix::store {

// The user's own domains: sender domains of at least 3 outgoing mails,
// normalised. A failed read gives the empty set.
filing_rules::DomainSet filing_own_domains(const ValidatedStore& store);
// The same, with a failed read reported, for callers that must not take an
// unknown set for an empty one.
StoreResult<filing_rules::DomainSet> filing_own_domains_checked(const ValidatedStore& store);

// The domains of the project's company (its `company_domains` rows, its
// `domains` JSON array, its registrable domain), normalised, without the own
// domains, their subdomains and their parents. Empty without a company.
StoreResult<filing_rules::DomainSet> project_customer_domains(const ValidatedStore& store, std::int64_t project_id,
                                                              const filing_rules::DomainSet& own);

// The sender's and every recipient's domain of the mail, normalised.
StoreResult<filing_rules::DomainSet> email_participant_domains(const ValidatedStore& store, std::int64_t email_id);

// Whether some participant of the thread (mails of this source kind and
// thread id) is at one of the project's customer domains; undecided, without
// reading the thread, when the project has none.
StoreResult<filing_rules::Corroboration> thread_corroborates_project(const ValidatedStore& store,
                                                                     std::string_view source_kind,
                                                                     std::string_view thread_id,
                                                                     std::int64_t project_id,
                                                                     const filing_rules::DomainSet& own);

}  // namespace parvix::store
