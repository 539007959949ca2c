#pragma once
// Mailbox-wide domain facts that domain filing builds its lookup tables from:
// the user's own sending domains and the domains recorded on companies.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "parvix/store/error.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

// The lower-cased domains (text after the first "@", trimmed, empty ones left
// out) of the senders of outgoing mail, each seen on at least
// max(min_count, 1) outgoing mails, in domain order.
StoreResult<std::vector<std::string>> own_registrable_domains(const ValidatedStore& store, std::int64_t min_count);

// (company id, `domains` text) of every company that is not archived and has a
// `domains` text other than NULL, "" or "[]", in company id order.
StoreResult<std::vector<std::pair<std::int64_t, std::string>>> list_company_domain_pairs(const ValidatedStore& store);

// (mail id, lower-cased trimmed domain) of the sender and every recipient of
// each mailbox mail that still waits for filing: not CRM-logged, not a
// duplicate copy, without any tag, not superseded and not untagged by the user
// (a rejected candidate whose evidence is ["user_cleared_tag"]). By mail id.
StoreResult<std::vector<std::pair<std::int64_t, std::string>>> untagged_mailbox_email_domains(
    const ValidatedStore& store);

// One deal among the candidate projects for the mail: the thread's project
// first (another mail's tag, manual before automatic, newest first), then a
// deal closed in the CRM no more than a day before the mail (earliest close
// first), then deals not closed, then other closed ones; then the latest
// activity, then the highest id. None for an empty list or when no candidate
// is a project.
StoreResult<std::optional<std::int64_t>> pick_domain_filing_deal(const ValidatedStore& store, std::int64_t email_id,
                                                                 std::span<const std::int64_t> candidates);

}  // namespace parvix::store
