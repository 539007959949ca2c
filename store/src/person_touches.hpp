#pragma once
// The mail touches of an address or of a company's people, shared by the
// person profile and the company details.
#include <cstdint>
#include <string_view>
#include <vector>

#include "parvix/store/person_profile.hpp"
#include "parvix/store/sqlite.hpp"

namespace parvix::store {

// `match` is a fixed condition over `e` (emails) and `r` (email_recipients)
// whose parameter ?1 is `key`.
StoreResult<PersonCrmSummary> touch_summary(const ValidatedStore& store, std::string_view match, const SqlValue& key);
StoreResult<std::vector<PersonTouchpoint>> touchpoints(const ValidatedStore& store, std::string_view match,
                                                       const SqlValue& key, std::int64_t limit);
// Mail from or to any address of the people of company ?1.
std::string_view company_mail_match();

}  // namespace parvix::store
