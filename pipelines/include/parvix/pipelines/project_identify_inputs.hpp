#pragma once
// The scoring inputs that the identification processor's callers, the tag
// clean-up and the project scan all build the same way: the participants of a
// mail (addresses and registrable company domains), a project's identifying
// data and the company domain list.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parvix/core/projects.hpp"
#include "parvix/pipelines/project_identify_processor.hpp"
#include "parvix/pipelines/project_identify_scoring.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::pipelines::project_identify {

// The addresses of a To or Cc field: pieces cut at "," and ";", the text inside
// "<…>" when there is some, quotes and angle brackets stripped from both ends,
// lower-cased; pieces without "@" are dropped. In field order, repeats kept.
std::vector<std::string> split_recipient_addresses(std::string_view field);

// The trimmed, lower-cased text between the first "@" and the next one (or the
// end); none without "@" or when that text holds no ".".
std::optional<std::string> extract_domain(std::string_view address);

// Adds the registrable form of the domain (one trailing "." removed) to the
// set, unless it is empty or a consumer mailbox provider.
void insert_registrable_company_domain(std::string_view domain, std::set<std::string>& domains);

// The participants of a mail, each value once, in byte order.
struct MailParticipants {
  std::vector<std::string> emails;   // trimmed, lower-cased addresses
  std::vector<std::string> domains;  // registrable company domains
};

// From the sender and the To and Cc fields of the mail.
MailParticipants mail_participants(const std::optional<std::string>& from_email,
                                   const std::optional<std::string>& to_field,
                                   const std::optional<std::string>& cc_field);

// A project's identifying data with its team's addresses.
ProjectInfo project_info_for(const core::Project& project, std::vector<std::string> team_emails);

// (company id, registrable domain) of every non-archived company, from its
// `domains` JSON array; companies whose text is not such an array add none.
ProcessorResult<CompanyDomainList> load_company_domain_list(const store::ValidatedStore& store);

}  // namespace parvix::pipelines::project_identify
