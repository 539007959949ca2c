// The processor's per-run domain tables and the sales-domain rule.
#include <algorithm>
#include <charconv>
#include <cmath>

#include <spdlog/spdlog.h>

#include "parvix/core/env.hpp"
#include "parvix/core/json.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/pipelines/participant_domains.hpp"
#include "parvix/pipelines/project_identify_inputs.hpp"
#include "parvix/pipelines/project_identify_processor.hpp"
#include "parvix/store/repo_filing_domains.hpp"
#include "parvix/store/repo_queries.hpp"

namespace parvix::pipelines::project_identify {

namespace {

namespace uni = core::unicode;

constexpr std::int64_t kOwnDomainMinOutgoing = 3;
constexpr std::int64_t kUnselectiveMinMailbox = 50;
constexpr double kDefaultMaxDomainShare = 0.2;

// The registrable form; the text itself when the list yields none.
std::string registrable(std::string_view domain) { return get_registrable_domain(domain); }

}  // namespace

double filing_max_domain_share() {
  auto v = core::env::read_normalized("PARVIX_FILING_MAX_DOMAIN_SHARE");
  if (!v || v->empty()) return kDefaultMaxDomainShare;
  double share = 0.0;
  const char* first = v->data();
  const char* last = v->data() + v->size();
  auto [ptr, ec] = std::from_chars(first, last, share);
  if (ec != std::errc() || ptr != last || !(share > 0.0 && share <= 1.0)) return kDefaultMaxDomainShare;
  return share;
}

ProcessorResult<std::shared_ptr<const DomainSet>> ProjectIdentifyProcessor::load_own_domains() {
  return own_domains_.get_or_try_init([&]() -> ProcessorResult<DomainSet> {
    DomainSet out;
    for (const auto& domain : PARVIX_TRY(store::own_registrable_domains(store_, kOwnDomainMinOutgoing))) {
      auto reg = registrable(domain);
      if (!reg.empty()) out.insert(std::move(reg));
    }
    return out;
  });
}

ProcessorResult<std::shared_ptr<const CompanyDomainList>> ProjectIdentifyProcessor::load_company_domains() {
  return company_domains_.get_or_try_init([&] { return load_company_domain_list(store_); });
}

ProcessorResult<std::shared_ptr<const DomainSet>> ProjectIdentifyProcessor::load_unselective_domains() {
  return unselective_domains_.get_or_try_init([&]() -> ProcessorResult<DomainSet> {
    DomainSet out;
    auto shares =
        PARVIX_TRY(store::overselective_domains(store_, filing_max_domain_share(), kUnselectiveMinMailbox));
    for (const auto& [domain, share] : shares) {
      auto reg = registrable(domain);
      if (reg.empty()) continue;
      spdlog::info(
          "domain filing: domain appears on too much of the mailbox to identify a counterparty — excluded from "
          "filing matches domain={} share={:.0f}%",
          reg, share * 100.0);
      out.insert(std::move(reg));
    }
    return out;
  });
}

ProcessorResult<std::shared_ptr<const PartnerCompanyMap>> ProjectIdentifyProcessor::load_partner_companies() {
  return partner_companies_.get_or_try_init([&]() -> ProcessorResult<PartnerCompanyMap> {
    PartnerCompanyMap out;
    for (const auto& [domain, companies] : PARVIX_TRY(store::crm_logged_partner_companies(store_))) {
      auto normalized = store::filing_rules::norm(domain);
      if (normalized.empty()) continue;
      auto reg = registrable(normalized);
      out[reg].insert(companies.begin(), companies.end());
    }
    return out;
  });
}

bool sales_domain_filing_enabled() {
  auto v = core::env::read_normalized("PARVIX_SALES_DOMAIN_FILING");
  if (!v || v->empty()) return true;
  return !(*v == "0" || *v == "no" || *v == "off" || *v == "false");
}

bool is_crm_deal_source(const std::optional<std::string>& source) {
  if (!source) return false;
  auto text = uni::trim(*source);
  auto first = text.find(':');
  if (first == std::string_view::npos) return false;
  auto rest = text.substr(first + 1);
  return rest.substr(0, rest.find(':')) == "deal";
}

std::vector<std::int64_t> prefer_crm_open(std::span<const std::int64_t> candidates,
                                          const std::set<std::int64_t>& closed) {
  std::vector<std::int64_t> all(candidates.begin(), candidates.end());
  if (closed.empty() || candidates.empty()) return all;
  std::vector<std::int64_t> open;
  for (auto id : candidates)
    if (!closed.contains(id)) open.push_back(id);
  return open.empty() ? all : open;
}

std::set<std::int64_t> matching_company_ids(std::span<const std::string> domains, const CompanyDomainList& companies,
                                            const DomainSet& own_domains, const DomainSet& unselective_domains) {
  std::set<std::int64_t> out;
  for (const auto& [company_id, domain] : companies) {
    if (own_domains.contains(domain) || unselective_domains.contains(domain)) continue;
    if (std::find(domains.begin(), domains.end(), domain) != domains.end()) out.insert(company_id);
  }
  return out;
}

std::vector<std::int64_t> sales_filing_candidates(std::span<const core::Project> projects,
                                                  const std::set<std::int64_t>& company_ids) {
  std::vector<std::int64_t> out;
  if (company_ids.empty()) return out;
  for (const auto& p : projects) {
    if (p.status != core::ProjectStatus::Active || !p.company_id || !company_ids.contains(*p.company_id)) continue;
    if (is_crm_deal_source(p.external_source)) out.push_back(p.id);
  }
  return out;
}

}  // namespace parvix::pipelines::project_identify
