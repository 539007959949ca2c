#pragma once
// Mailbox-wide domain facts that domain filing builds its lookup tables from:
// the user's own sending domains and the domains recorded on companies.
#include <cstdint>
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

}  // namespace parvix::store
