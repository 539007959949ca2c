// Contact-role, partner-name and mailbox domain filing.
#include <algorithm>
#include <map>

#include <spdlog/spdlog.h>

#include "parvix/core/unicode.hpp"
#include "parvix/pipelines/participant_domains.hpp"
#include "parvix/pipelines/project_identify_inputs.hpp"
#include "parvix/pipelines/project_identify_processor.hpp"
#include "parvix/store/filing_names.hpp"
#include "parvix/store/repo_crm_records.hpp"
#include "parvix/store/repo_filing_domains.hpp"
#include "parvix/store/repo_identify_mail.hpp"
#include "parvix/store/repo_people.hpp"
#include "parvix/store/repo_projects.hpp"
#include "parvix/store/repo_queries.hpp"

namespace parvix::pipelines::project_identify {

namespace {

namespace uni = core::unicode;

constexpr double kContactRoleConfidence = 0.95;
constexpr double kPartnerNameConfidence = 0.85;
constexpr std::string_view kSalesforceDealPrefix = "salesforce:deal:";

bool is_salesforce_deal(const core::Project& p) {
  return p.status == core::ProjectStatus::Active && p.external_source &&
         p.external_source->size() >= kSalesforceDealPrefix.size() &&
         p.external_source->starts_with(kSalesforceDealPrefix);
}

// The text between the first "@" and the next one (or the end).
std::string_view domain_part(std::string_view address) {
  auto rest = address.substr(address.find('@') + 1);
  return rest.substr(0, rest.find('@'));
}

// The first label of each own domain: the user's own company as a name.
std::set<std::string> own_names(const DomainSet& own_domains) {
  std::set<std::string> out;
  for (const auto& d : own_domains) out.insert(uni::ascii_lower(std::string_view(d).substr(0, d.find('.'))));
  return out;
}

}  // namespace

ProcessorResult<std::optional<std::int64_t>> ProjectIdentifyProcessor::try_contact_role_filing(
    const ProjectIdentifyContext& ctx, std::span<const core::Project> projects, const DomainSet& own_domains) {
  std::vector<std::int64_t> deals;
  for (const auto& p : projects)
    if (is_salesforce_deal(p)) deals.push_back(p.id);
  if (deals.empty()) return std::nullopt;

  auto members = store::get_team_member_emails_map(store_, deals).value_or(std::map<std::int64_t, std::vector<std::string>>{});
  if (members.empty()) return std::nullopt;

  std::set<std::string> external;
  for (const auto& raw : ctx.participant_emails) {
    auto address = uni::ascii_lower(uni::trim(raw));
    if (address.find('@') == std::string::npos) continue;
    if (!own_domains.contains(get_registrable_domain(domain_part(address)))) external.insert(address);
  }

  std::vector<std::int64_t> candidates;
  for (const auto& [project_id, addresses] : members) {
    if (std::any_of(addresses.begin(), addresses.end(),
                    [&](const std::string& a) { return external.contains(uni::ascii_lower(uni::trim(a))); }))
      candidates.push_back(project_id);
  }
  if (candidates.size() >= 2)
    candidates = prefer_crm_open(candidates, store::crm_closed_deal_project_ids(store_).value_or(std::set<std::int64_t>{}));
  if (candidates.size() != 1) return std::nullopt;

  auto project_id = candidates.front();
  // The reason goes in with the tag, so that a manual tag never has its reason rewritten.
  PARVIX_TRY(auto_assign_project_with_reason(ctx.email_id, project_id, kContactRoleConfidence, kContactRoleReason));
  spdlog::info("Filed email by named opportunity contact email_id={} project_id={}", ctx.email_id, project_id);
  return project_id;
}

ProcessorResult<std::optional<std::int64_t>> ProjectIdentifyProcessor::partner_name_deal(
    std::string_view subject, std::span<const std::string> external_domains, std::span<const core::Project> projects,
    std::int64_t email_id) {
  if (!store::filing_rules::env_on("PARVIX_PARTNER_NAME_FILING")) return std::nullopt;
  auto partners = PARVIX_TRY(load_partner_companies());

  std::set<std::int64_t> customers;
  for (const auto& domain : external_domains) {
    if (auto it = partners->find(domain); it != partners->end()) customers.insert(it->second.begin(), it->second.end());
  }
  if (customers.empty()) return std::nullopt;

  std::set<std::int64_t> with_deals;
  for (const auto& p : projects) {
    if (p.status == core::ProjectStatus::Active && is_crm_deal_source(p.external_source) && p.company_id &&
        customers.contains(*p.company_id))
      with_deals.insert(*p.company_id);
  }
  if (with_deals.empty()) return std::nullopt;

  std::vector<std::int64_t> ids(with_deals.begin(), with_deals.end());
  auto names = PARVIX_TRY(store::company_names(store_, ids));
  auto own = PARVIX_TRY(load_own_domains());
  auto named = store::filing_rules::named_company(subject, names, own_names(*own));
  if (!named) return std::nullopt;

  auto deals = sales_filing_candidates(projects, {*named});
  return PARVIX_TRY(store::pick_domain_filing_deal(store_, email_id, deals));
}

ProcessorResult<void> ProjectIdentifyProcessor::file_email_by_partner_name(std::int64_t email_id,
                                                                           std::int64_t project_id) {
  PARVIX_TRY(auto_assign_project_with_reason(email_id, project_id, kPartnerNameConfidence, kPartnerNameReason));
  spdlog::info("Partner rule filed email to the customer its subject names email_id={} project_id={}", email_id,
               project_id);
  return {};
}

ProcessorResult<std::size_t> ProjectIdentifyProcessor::file_untagged_mailbox_by_domain() {
  auto rows = PARVIX_TRY(store::untagged_mailbox_email_domains(store_));
  if (rows.empty()) return 0;
  auto companies = PARVIX_TRY(load_company_domains());
  if (companies->empty()) return 0;
  auto own = PARVIX_TRY(load_own_domains());
  auto unselective = PARVIX_TRY(load_unselective_domains());
  auto projects = PARVIX_TRY(store::list_projects(store_));

  std::map<std::int64_t, std::set<std::string>> by_mail;
  for (const auto& [email_id, domain] : rows) {
    auto& set = by_mail[email_id];
    if (auto d = extract_domain("x@" + domain)) insert_registrable_company_domain(*d, set);
  }

  std::size_t filed = 0;
  std::vector<std::pair<std::int64_t, std::vector<std::string>>> for_partner_names;
  for (const auto& [email_id, set] : by_mail) {
    if (set.empty()) continue;
    std::vector<std::string> domains(set.begin(), set.end());
    auto matched = matching_company_ids(domains, *companies, *own, *unselective);
    if (!matched.empty()) {
      auto deal = PARVIX_TRY(store::pick_domain_filing_deal(store_, email_id, sales_filing_candidates(projects, matched)));
      if (deal) {
        PARVIX_TRY(file_email_to_deal(email_id, *deal));
        ++filed;
      }
      continue;
    }
    std::vector<std::string> remaining;
    for (const auto& d : domains)
      if (!own->contains(d) && !unselective->contains(d)) remaining.push_back(d);
    if (!remaining.empty()) for_partner_names.emplace_back(email_id, std::move(remaining));
  }

  if (!for_partner_names.empty() && store::filing_rules::env_on("PARVIX_PARTNER_NAME_FILING")) {
    std::vector<std::int64_t> ids;
    for (const auto& [id, _] : for_partner_names) ids.push_back(id);
    auto subjects = PARVIX_TRY(store::email_subjects(store_, ids));
    for (const auto& [email_id, domains] : for_partner_names) {
      auto it = subjects.find(email_id);
      auto deal = PARVIX_TRY(partner_name_deal(it == subjects.end() ? "" : it->second, domains, projects, email_id));
      if (!deal) continue;
      PARVIX_TRY(file_email_by_partner_name(email_id, *deal));
      ++filed;
    }
  }
  return filed;
}

}  // namespace parvix::pipelines::project_identify
