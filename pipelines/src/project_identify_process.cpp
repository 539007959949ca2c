// Identification of one mail: pending confirmation, the fast path, scoring,
// the confidence ladder, pending candidates and the tray prompt.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include <spdlog/spdlog.h>

#include "parvix/core/json.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/pipelines/project_identify_inputs.hpp"
#include "parvix/pipelines/project_identify_processor.hpp"
#include "parvix/pipelines/project_identify_scoring.hpp"
#include "parvix/pipelines/project_identify_tag_prompts.hpp"
#include "parvix/store/repo_identify_candidates.hpp"
#include "parvix/store/repo_people.hpp"
#include "parvix/store/repo_projects.hpp"

namespace parvix::pipelines::project_identify {

namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr double kTierCFloor = 0.3;
constexpr std::size_t kSnippetChars = 100;

struct ProjectFacts {
  std::map<std::int64_t, std::int64_t> age_days;
  std::map<std::int64_t, bool> crm_linked;

  // A project missing from the table counts as infinitely old.
  bool younger_than(std::int64_t project_id, std::int64_t days) const {
    auto it = age_days.find(project_id);
    return it != age_days.end() && it->second < days;
  }
  bool linked(std::int64_t project_id) const {
    auto it = crm_linked.find(project_id);
    return it != crm_linked.end() && it->second;
  }
};

ProjectFacts project_facts(std::span<const core::Project> projects, std::int64_t now) {
  ProjectFacts f;
  for (const auto& p : projects) {
    f.age_days[p.id] = std::max<std::int64_t>(0, (now - p.created_at) / kSecondsPerDay);
    f.crm_linked[p.id] = p.external_source && !core::unicode::trim(*p.external_source).empty();
  }
  return f;
}

std::string breakdown_json(const ProjectScoreBreakdown& b) {
  try {
    return core::json::to_compact(b.signals);
  } catch (const std::exception&) {
    return "[]";
  }
}

std::optional<std::string> evidence_json(const ProjectScoreBreakdown& b) {
  std::vector<std::string> all;
  for (const auto& s : b.signals) all.insert(all.end(), s.evidence_snippets.begin(), s.evidence_snippets.end());
  if (all.empty()) return std::nullopt;
  try {
    return core::json::to_compact(all);
  } catch (const std::exception&) {
    return std::string("[]");
  }
}

ProjectIdentifyResult filed_result(std::int64_t project_id, std::size_t projects) {
  ProjectIdentifyResult r;
  r.assigned_project_id = project_id;
  r.auto_applied = true;
  r.tier = ConfidenceTier::A;
  r.projects_evaluated = projects;
  return r;
}

}  // namespace

ProcessorResult<void> ProjectIdentifyProcessor::persist_pending_candidates(
    const ProjectIdentifyContext& ctx, std::span<const ProjectScoreBreakdown> candidates) {
  auto now = store_.clock().unix_seconds();
  std::int64_t rank = 0;
  for (const auto& b : candidates) {
    store::PendingCandidate c;
    c.message_id = ctx.message_id;
    c.email_id = ctx.email_id;
    c.project_id = b.project_id;
    c.rank = ++rank;
    c.score = b.score;
    c.confidence = b.confidence;
    c.breakdown_json = breakdown_json(b);
    c.evidence_json = evidence_json(b);
    PARVIX_TRY(store::upsert_pending_candidate(store_, c, now));
  }
  return {};
}

ProcessorResult<ProjectIdentifyResult> ProjectIdentifyProcessor::process(const ProjectIdentifyContext& ctx,
                                                                         const core::ProjectIdentifySettings& settings,
                                                                         bool is_daemon_mode) {
  spdlog::info("Processing project identification for email {}", ctx.email_id);
  auto projects = PARVIX_TRY(store::list_projects(store_));
  if (projects.empty()) {
    spdlog::debug("No projects configured, skipping");
    return ProjectIdentifyResult{};
  }
  const auto now = store_.clock().unix_seconds();
  const auto facts = project_facts(projects, now);
  const bool auto_apply_allowed = is_daemon_mode && settings.enable_in_daemon;

  // A suggestion left pending by an earlier run that now qualifies is applied first.
  if (auto_apply_allowed) {
    if (auto stored = store::list_candidates_for_email(store_, ctx.email_id)) {
      std::vector<store::ProjectIdentifyCandidate> pending;
      for (auto& c : *stored)
        if (c.status == "pending") pending.push_back(std::move(c));
      std::stable_sort(pending.begin(), pending.end(),
                       [](const auto& a, const auto& b) { return a.confidence > b.confidence; });
      if (!pending.empty()) {
        const auto& top = pending.front();
        double runner_up = pending.size() > 1 ? pending[1].confidence : 0.0;
        bool qualifies = top.confidence >= settings.auto_assign_threshold &&
                         (facts.linked(top.project_id) || !facts.younger_than(top.project_id, settings.cold_start_days)) &&
                         !(top.confidence - runner_up < settings.auto_apply_margin);
        if (qualifies) {
          PARVIX_TRY(auto_assign_project(ctx.email_id, top.project_id, top.confidence));
          (void)store::update_candidate_status(store_, top.id, "confirmed");
          return filed_result(top.project_id, projects.size());
        }
      }
    }
  }

  auto company_domains = PARVIX_TRY(load_company_domains());

  auto tenant = feature_profile_();
  bool filing_policy_on = tenant.options.email_filing_enabled || tenant.profile == core::FeatureProfile::EmailFiling;
  bool sales_rule_enabled = settings.preset == core::IndustryPreset::Sales && sales_domain_filing_enabled();
  if (filing_policy_on || sales_rule_enabled) {
    auto filed = PARVIX_TRY(try_domain_filing_fast_path(ctx, projects, *company_domains, tenant.options,
                                                        auto_apply_allowed, sales_rule_enabled, filing_policy_on));
    if (filed) return filed_result(*filed, projects.size());
  }

  std::vector<std::int64_t> ids;
  for (const auto& p : projects) ids.push_back(p.id);
  auto teams = store::get_team_member_emails_map(store_, ids).value_or(std::map<std::int64_t, std::vector<std::string>>{});

  std::vector<ProjectScoreBreakdown> kept;
  for (const auto& p : projects) {
    auto team = teams.find(p.id);
    auto info = project_info_for(p, team == teams.end() ? std::vector<std::string>{} : team->second);
    auto b = calculate_project_scores_with_config(info, ctx.subject, ctx.body, ctx.participant_domains,
                                                  ctx.participant_emails, ctx.thread_project_id, *company_domains,
                                                  settings.signals);
    if (is_candidate(b)) kept.push_back(std::move(b));
  }
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.score > b.score; });
  if (kept.size() >= 2) {
    double d = kept[0].score - kept[1].score;
    kept[0].margin = d;
    kept[0].confidence = std::clamp(kept[0].score + 0.5 * d, 0.0, 1.0);
  }
  if (kept.size() > max_candidates_) kept.resize(max_candidates_);

  ProjectIdentifyResult result;
  result.projects_evaluated = projects.size();
  double c = 0.0;
  if (!kept.empty()) {
    const auto& top = kept.front();
    c = top.confidence;
    double lead = kept.size() > 1 ? c - kept[1].confidence : c;
    bool store_candidates = true;
    if (c >= settings.auto_assign_threshold) {
      if (!facts.linked(top.project_id) && facts.younger_than(top.project_id, settings.cold_start_days)) {
        result.tier = ConfidenceTier::B;
        result.demotion_reason = DemotionReason::ColdStart;
      } else if (lead < settings.auto_apply_margin) {
        result.tier = ConfidenceTier::B;
        result.demotion_reason = DemotionReason::ThinMargin;
      } else {
        result.tier = ConfidenceTier::A;
        if (auto_apply_allowed) {
          spdlog::info("Auto-applying project tag (Tier A inferred) email_id={} project_id={} confidence={} margin={}",
                       ctx.email_id, top.project_id, c, lead);
          PARVIX_TRY(auto_assign_project(ctx.email_id, top.project_id, c));
          result.assigned_project_id = top.project_id;
          result.auto_applied = true;
          store_candidates = false;
        }
      }
    } else if (c >= settings.suggest_threshold) {
      result.tier = ConfidenceTier::B;
    } else if (c >= kTierCFloor) {
      result.tier = ConfidenceTier::C;
    }

    if (store_candidates) {
      PARVIX_TRY(persist_pending_candidates(ctx, kept));
      if (result.demotion_reason != DemotionReason::None) {
        auto age = facts.age_days.contains(top.project_id) ? facts.age_days.at(top.project_id)
                                                           : std::numeric_limits<std::int64_t>::max();
        spdlog::info(
            "Top candidate demoted from auto-apply email_id={} project_id={} confidence={} margin={} "
            "project_age_days={} reason={}",
            ctx.email_id, top.project_id, c, lead, age, demotion_reason_name(result.demotion_reason));
      }
      if (settings.enable_llm_fallback && settings.llm_fallback_threshold <= c && c < settings.auto_assign_threshold)
        spdlog::info("Mid-confidence candidate eligible for LLM fallback email_id={} project_id={} confidence={}",
                     ctx.email_id, top.project_id, c);
    }
  }

  if (settings.enable_tray_prompts && !result.auto_applied && !kept.empty() && c > 0.0 &&
      c < settings.auto_assign_threshold) {
    auto decision = TaggingDecisionService::check_needs_user_tagging(store_, ctx.email_id, c, settings);
    if (decision && decision->needs_prompt) {
      auto choices = ProjectChoiceService::get_project_choices(store_, ctx.email_id, std::nullopt, kept);
      if (choices && !choices->empty()) {
        store::TagPromptRequest prompt;
        prompt.email_id = ctx.email_id;
        prompt.subject = ctx.subject;
        prompt.snippet = std::string(core::unicode::prefix_chars(ctx.body, kSnippetChars));
        prompt.choices = std::move(*choices);
        prompt.reason = decision->reason;
        prompt.created_at = now;
        spdlog::info("Queued tray prompt (reason: {}) email_id={}", prompt.reason, ctx.email_id);
        result.tag_prompt = std::move(prompt);
        result.prompt_queued = true;
      }
    }
  }

  result.candidates = std::move(kept);
  return result;
}

}  // namespace parvix::pipelines::project_identify
