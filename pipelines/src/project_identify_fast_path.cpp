// The domain-filing fast path: contact roles, company domains under the sales
// rule or the tenant's filing policy, and partner names.
#include <algorithm>

#include <spdlog/spdlog.h>

#include "parvix/pipelines/project_identify_processor.hpp"
#include "parvix/store/repo_crm_records.hpp"
#include "parvix/store/repo_filing_domains.hpp"
#include "parvix/store/repo_project_tags.hpp"

namespace parvix::pipelines::project_identify {

namespace {

constexpr double kDomainFilingConfidence = 0.9;
constexpr std::string_view kSalesforceDealPrefix = "salesforce:deal:";

}  // namespace

ProcessorResult<std::optional<std::int64_t>> ProjectIdentifyProcessor::try_domain_filing_fast_path(
    const ProjectIdentifyContext& ctx, std::span<const core::Project> projects,
    const CompanyDomainList& company_domains, const core::EmailFilingOptions& options, bool auto_apply_allowed,
    bool sales_rule_enabled, bool filing_policy_on) {
  if (!auto_apply_allowed || ctx.participant_domains.empty()) return std::nullopt;

  auto own = PARVIX_TRY(load_own_domains());
  bool internal = !own->empty() && std::all_of(ctx.participant_domains.begin(), ctx.participant_domains.end(),
                                               [&](const std::string& d) { return own->contains(d); });
  if (internal) return std::nullopt;

  if (auto filed = PARVIX_TRY(try_contact_role_filing(ctx, projects, *own))) return filed;

  auto unselective = PARVIX_TRY(load_unselective_domains());
  auto matched = matching_company_ids(ctx.participant_domains, company_domains, *own, *unselective);

  if (matched.empty()) {
    std::vector<std::string> external;
    for (const auto& d : ctx.participant_domains)
      if (!own->contains(d) && !unselective->contains(d)) external.push_back(d);
    auto deal = PARVIX_TRY(partner_name_deal(ctx.subject, external, projects, ctx.email_id));
    if (!deal) return std::nullopt;
    PARVIX_TRY(file_email_by_partner_name(ctx.email_id, *deal));
    return deal;
  }

  if (sales_rule_enabled && !filing_policy_on) {
    auto deal = PARVIX_TRY(
        store::pick_domain_filing_deal(store_, ctx.email_id, sales_filing_candidates(projects, matched)));
    if (!deal) return std::nullopt;
    PARVIX_TRY(file_email_to_deal(ctx.email_id, *deal));
    spdlog::info("Sales domain rule filed email to its customer's deal email_id={} project_id={}", ctx.email_id,
                 *deal);
    return deal;
  }

  return file_by_tenant_policy(ctx, projects, matched, options, sales_rule_enabled);
}

ProcessorResult<std::optional<std::int64_t>> ProjectIdentifyProcessor::file_by_tenant_policy(
    const ProjectIdentifyContext& ctx, std::span<const core::Project> projects, const std::set<std::int64_t>& matched,
    const core::EmailFilingOptions& options, bool sales_rule_enabled) {
  std::vector<const core::Project*> deals;
  for (const auto& p : projects) {
    if (p.status == core::ProjectStatus::Active && p.company_id && matched.contains(*p.company_id) &&
        p.external_source && p.external_source->starts_with(kSalesforceDealPrefix))
      deals.push_back(&p);
  }
  if (deals.empty()) return std::nullopt;

  if (deals.size() > 1) {
    std::vector<std::int64_t> ids;
    for (const auto* d : deals) ids.push_back(d->id);
    auto keep = prefer_crm_open(ids, store::crm_closed_deal_project_ids(store_).value_or(std::set<std::int64_t>{}));
    std::erase_if(deals, [&](const core::Project* const& d) { return std::find(keep.begin(), keep.end(), d->id) == keep.end(); });
  }

  std::vector<std::int64_t> targets;
  if (deals.size() == 1) {
    targets.push_back(deals.front()->id);
  } else {
    switch (options.multi_opp_policy) {
      case core::MultiOppPolicy::TagAll:
        for (const auto* d : deals) targets.push_back(d->id);
        break;
      case core::MultiOppPolicy::MostRecentOpen: {
        std::stable_sort(deals.begin(), deals.end(),
                         [](const core::Project* a, const core::Project* b) { return a->updated_at > b->updated_at; });
        targets.push_back(deals.front()->id);
        break;
      }
      case core::MultiOppPolicy::Suggest: {
        if (!sales_rule_enabled) return std::nullopt;
        std::vector<std::int64_t> ids;
        for (const auto* d : deals) ids.push_back(d->id);
        auto deal = PARVIX_TRY(store::pick_domain_filing_deal(store_, ctx.email_id, ids));
        if (!deal) return std::nullopt;
        targets.push_back(*deal);
        break;
      }
    }
  }

  // The primary and the further deals are filed together, so that the mail's
  // pending suggestions are settled by every tag it ends up with.
  auto primary = targets.front();
  std::span<const std::int64_t> further(targets.begin() + 1, targets.end());
  PARVIX_TRY(store::auto_assign_email_projects(store_, ctx.email_id, primary, further, kDomainFilingConfidence,
                                               kDomainFilingReason, store_.clock().unix_seconds()));
  spdlog::info("Domain filing fast path auto-filed email email_id={} deals={} primary_project_id={}", ctx.email_id,
               targets.size(), primary);
  return primary;
}

}  // namespace parvix::pipelines::project_identify
