#pragma once
// The project identification processor: one per pipeline run, command call or
// mailbox filing pass, with its per-run domain tables; the per-mail input and
// the result of one identification; the automatic filing of a mail.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "parvix/core/error.hpp"
#include "parvix/core/feature_profile.hpp"
#include "parvix/core/project_identify_settings.hpp"
#include "parvix/core/projects.hpp"
#include "parvix/pipelines/project_score.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/repo_tag_prompts.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::pipelines::project_identify {

enum class ProcessorErrorKind { Store, Serialization };

// "Store error: …" or "Serialization error: …" followed by the cause.
struct ProcessorError : core::LayerError<ProcessorErrorKind> {
  ProcessorError() = default;
  ProcessorError(store::StoreError e);         // NOLINT: passes store failures up unchanged
  static ProcessorError serialization(std::string cause);
};

template <class T>
using ProcessorResult = std::expected<T, ProcessorError>;

// Confidence tier of a top candidate.
enum class ConfidenceTier : std::uint8_t { A = 0, B = 1, C = 2, D = 3 };
// Why a top candidate past the auto-assign threshold was not applied.
enum class DemotionReason : std::uint8_t { None = 0, ColdStart = 1, ThinMargin = 2 };

std::string_view tier_name(ConfidenceTier tier);
std::string_view demotion_reason_name(DemotionReason reason);

// The per-mail input, built by the caller.
struct ProjectIdentifyContext {
  std::optional<std::int64_t> thread_project_id;
  std::string message_id;
  std::string subject;
  std::string body;
  std::vector<std::string> participant_domains;
  std::vector<std::string> participant_emails;
  std::int64_t email_id = 0;
};

struct ProjectIdentifyResult {
  std::optional<std::int64_t> assigned_project_id;
  std::vector<ProjectScoreBreakdown> candidates;
  std::optional<store::TagPromptRequest> tag_prompt;
  std::size_t projects_evaluated = 0;
  bool auto_applied = false;
  bool prompt_queued = false;
  DemotionReason demotion_reason = DemotionReason::None;
  ConfidenceTier tier = ConfidenceTier::D;
};

// A value built once, on first successful use, and then shared read-only. One
// initialiser runs at a time; a failed one leaves the cell empty, so the next
// caller tries again.
template <class T>
class LazyShared {
 public:
  template <class Init>
  ProcessorResult<std::shared_ptr<const T>> get_or_try_init(Init&& init) {
    std::lock_guard lock(mu_);
    if (value_) return value_;
    auto built = init();
    if (!built) return std::unexpected(std::move(built).error());
    value_ = std::make_shared<const T>(std::move(*built));
    return value_;
  }
  bool is_set() const {
    std::lock_guard lock(mu_);
    return value_ != nullptr;
  }

 private:
  mutable std::mutex mu_;
  std::shared_ptr<const T> value_;
};

using CompanyDomainList = std::vector<std::pair<std::int64_t, std::string>>;
using DomainSet = std::unordered_set<std::string>;
using PartnerCompanyMap = std::map<std::string, std::set<std::int64_t>>;

class ProjectIdentifyProcessor {
 public:
  static constexpr std::string_view kAutoReason = "scan_identify_auto";
  static constexpr std::string_view kDomainFilingReason = "domain_filing_auto";
  static constexpr std::string_view kContactRoleReason = "opportunity_contact_filing";
  static constexpr std::string_view kPartnerNameReason = "partner_name_filing";

  // Where the tenant's feature profile comes from; read for every mail.
  using FeatureProfileSource = std::function<core::FeatureProfileState()>;

  explicit ProjectIdentifyProcessor(store::ValidatedStore store);
  ProjectIdentifyProcessor(store::ValidatedStore store, FeatureProfileSource feature_profile);

  // ---- identification of one mail
  // The pending confirmation, the domain-filing fast path, scoring against
  // every project, the confidence ladder, pending candidates and the tray
  // prompt. Nothing is filed unless `is_daemon_mode` and the setting
  // `enable_in_daemon` are both on.
  ProcessorResult<ProjectIdentifyResult> process(const ProjectIdentifyContext& ctx,
                                                 const core::ProjectIdentifySettings& settings, bool is_daemon_mode);

  // ---- deterministic filing rules; each answers the project it filed to
  // Contact roles, then company domains (sales rule or tenant policy), then
  // partner names. Writes nothing unless `auto_apply_allowed`.
  ProcessorResult<std::optional<std::int64_t>> try_domain_filing_fast_path(
      const ProjectIdentifyContext& ctx, std::span<const core::Project> projects,
      const CompanyDomainList& company_domains, const core::EmailFilingOptions& options, bool auto_apply_allowed,
      bool sales_rule_enabled, bool filing_policy_on);
  // An outside participant on the team of exactly one open Salesforce deal.
  ProcessorResult<std::optional<std::int64_t>> try_contact_role_filing(const ProjectIdentifyContext& ctx,
                                                                       std::span<const core::Project> projects,
                                                                       const DomainSet& own_domains);
  // The deal of the one customer of the partner domains that the subject names.
  ProcessorResult<std::optional<std::int64_t>> partner_name_deal(std::string_view subject,
                                                                 std::span<const std::string> external_domains,
                                                                 std::span<const core::Project> projects,
                                                                 std::int64_t email_id);
  ProcessorResult<void> file_email_by_partner_name(std::int64_t email_id, std::int64_t project_id);
  // Files every untagged mailbox mail by company domain or partner name; the
  // number of mails filed.
  ProcessorResult<std::size_t> file_untagged_mailbox_by_domain();

  // Stores the candidates as pending suggestions, rank 1 first; an existing
  // suggestion keeps its status.
  ProcessorResult<void> persist_pending_candidates(const ProjectIdentifyContext& ctx,
                                                   std::span<const ProjectScoreBreakdown> candidates);

  const store::ValidatedStore& store() const { return store_; }
  std::size_t max_candidates() const { return max_candidates_; }

  // ---- per-run domain tables, each built on first use
  // Registrable forms of the sender domains of outgoing mail seen at least 3 times.
  ProcessorResult<std::shared_ptr<const DomainSet>> load_own_domains();
  // (company id, registrable domain) from every non-archived company's domains.
  ProcessorResult<std::shared_ptr<const CompanyDomainList>> load_company_domains();
  // Registrable forms of domains on too large a share of the mailbox.
  ProcessorResult<std::shared_ptr<const DomainSet>> load_unselective_domains();
  // Registrable domain to the companies whose deals carry CRM-logged mail
  // with that domain.
  ProcessorResult<std::shared_ptr<const PartnerCompanyMap>> load_partner_companies();

  // ---- automatic filing
  // Files the mail to the project as an automatic tag ("scan_identify_auto")
  // and settles its pending suggestions, in one transaction. A tag the user
  // set by hand is never changed.
  ProcessorResult<void> auto_assign_project(std::int64_t email_id, std::int64_t project_id, double confidence);
  // The same with the reason code of the rule that chose the project.
  ProcessorResult<void> auto_assign_project_with_reason(std::int64_t email_id, std::int64_t project_id,
                                                        double confidence, std::string_view reason_code);
  // Files the mail to a deal chosen by a domain rule: confidence 0.9,
  // reason "domain_filing_auto".
  ProcessorResult<void> file_email_to_deal(std::int64_t email_id, std::int64_t project_id);

 private:
  // The tenant policy rule of the fast path over the matched companies.
  ProcessorResult<std::optional<std::int64_t>> file_by_tenant_policy(const ProjectIdentifyContext& ctx,
                                                                     std::span<const core::Project> projects,
                                                                     const std::set<std::int64_t>& matched,
                                                                     const core::EmailFilingOptions& options,
                                                                     bool sales_rule_enabled);

  store::ValidatedStore store_;
  FeatureProfileSource feature_profile_;
  std::size_t max_candidates_ = 3;
  LazyShared<CompanyDomainList> company_domains_;
  LazyShared<DomainSet> own_domains_;
  LazyShared<DomainSet> unselective_domains_;
  LazyShared<PartnerCompanyMap> partner_companies_;
};

// ---- the sales-domain rule

// PARVIX_SALES_DOMAIN_FILING: off for "0", "no", "off" or "false" (trimmed,
// any case); on otherwise, unset included.
bool sales_domain_filing_enabled();
// A source whose second ":"-separated piece is exactly "deal".
bool is_crm_deal_source(const std::optional<std::string>& source);
// The candidates that are not closed, in order; all of them when none or all
// are closed.
std::vector<std::int64_t> prefer_crm_open(std::span<const std::int64_t> candidates,
                                          const std::set<std::int64_t>& closed);
// The companies with a domain among `domains` that is neither own nor unselective.
std::set<std::int64_t> matching_company_ids(std::span<const std::string> domains, const CompanyDomainList& companies,
                                            const DomainSet& own_domains, const DomainSet& unselective_domains);
// The active CRM deals of those companies, in project order.
std::vector<std::int64_t> sales_filing_candidates(std::span<const core::Project> projects,
                                                  const std::set<std::int64_t>& company_ids);

// PARVIX_FILING_MAX_DOMAIN_SHARE when it reads as a number in (0, 1]; else 0.2.
double filing_max_domain_share();

}  // namespace parvix::pipelines::project_identify
