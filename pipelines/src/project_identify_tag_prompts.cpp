// Tray tag prompts: the decision, its bookkeeping and the offered projects.
#include "parvix/pipelines/project_identify_tag_prompts.hpp"

#include <ctime>
#include <limits>
#include <unordered_set>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace parvix::pipelines::project_identify {

namespace {

constexpr std::size_t kMaxChoices = 3;
constexpr std::int64_t kSecondsPerDay = 86'400;

TaggingDecision decide(bool needs, std::string_view reason, std::int32_t remaining) {
  return TaggingDecision{needs, std::string(reason), remaining};
}

}  // namespace

std::string TaggingDecisionService::get_today_date_key(const core::Clock& clock) {
  std::time_t t = static_cast<std::time_t>(clock.unix_seconds());
  std::tm local{};
  localtime_r(&t, &local);
  return fmt::format("{:04}-{:02}-{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

store::StoreResult<std::int32_t> TaggingDecisionService::get_remaining_prompts_today(
    const store::ValidatedStore& store, const core::ProjectIdentifySettings& settings) {
  auto shown = PARVIX_TRY(store::prompts_shown_on(store, get_today_date_key(store.clock())));
  auto remaining = static_cast<std::int64_t>(settings.prompt_daily_cap) - shown;
  remaining = std::clamp<std::int64_t>(remaining, std::numeric_limits<std::int32_t>::min(),
                                       std::numeric_limits<std::int32_t>::max());
  return static_cast<std::int32_t>(remaining);
}

store::StoreResult<TaggingDecision> TaggingDecisionService::check_needs_user_tagging(
    const store::ValidatedStore& store, std::int64_t email_id, double auto_confidence,
    const core::ProjectIdentifySettings& settings) {
  if (!settings.enable_tray_prompts) return decide(false, "Tray prompts disabled", 0);
  if (auto_confidence >= settings.auto_assign_threshold) return decide(false, "Confidence above threshold", 0);
  auto remaining = PARVIX_TRY(get_remaining_prompts_today(store, settings));
  if (remaining <= 0) return decide(false, "Daily prompt cap reached", 0);
  if (PARVIX_TRY(store::email_has_project_tag(store, email_id))) return decide(false, "Email already tagged", remaining);
  auto window_start =
      store.clock().unix_seconds() - static_cast<std::int64_t>(settings.reprompt_suppression_days) * kSecondsPerDay;
  if (PARVIX_TRY(store::email_prompt_dismissed_after(store, email_id, window_start)))
    return decide(false, "Email dismissed recently", remaining);
  return decide(true, "Low confidence, likely project email", remaining);
}

store::StoreResult<void> TaggingDecisionService::record_prompt_shown(const store::ValidatedStore& store,
                                                                     std::int64_t email_id) {
  PARVIX_TRY(store::record_prompt_shown(store, email_id, get_today_date_key(store.clock())));
  spdlog::info("Recorded prompt shown email_id={}", email_id);
  return {};
}

store::StoreResult<void> TaggingDecisionService::record_prompt_selected(const store::ValidatedStore& store,
                                                                        std::int64_t email_id,
                                                                        std::int64_t project_id,
                                                                        std::string_view provenance) {
  PARVIX_TRY(store::record_prompt_selected(store, email_id, project_id, provenance));
  spdlog::info("Recorded prompt selection email_id={} project_id={} provenance={}", email_id, project_id, provenance);
  return {};
}

store::StoreResult<void> TaggingDecisionService::record_prompt_dismissed(const store::ValidatedStore& store,
                                                                         std::int64_t email_id) {
  PARVIX_TRY(store::record_prompt_dismissed(store, email_id));
  spdlog::debug("Recorded prompt dismissed email_id={}", email_id);
  return {};
}

store::StoreResult<std::vector<store::ProjectChoice>> ProjectChoiceService::get_project_choices(
    const store::ValidatedStore& store, std::int64_t email_id, const std::optional<std::string>& sender_domain,
    std::span<const ProjectScoreBreakdown> candidates) {
  std::vector<store::ProjectChoice> choices;
  std::vector<std::int64_t> used;
  auto is_used = [&](std::int64_t id) { return std::find(used.begin(), used.end(), id) != used.end(); };
  auto from_candidate = [&](const ProjectScoreBreakdown& c, std::string_view source) {
    choices.push_back(store::ProjectChoice{c.project_name, c.project_code, std::string(source), c.project_id,
                                           c.confidence});
    used.push_back(c.project_id);
  };
  if (!candidates.empty()) {
    from_candidate(candidates[0], "ai_model_top");
    if (candidates.size() > 1 && !is_used(candidates[1].project_id)) from_candidate(candidates[1], "ai_model_second");
  }
  if (choices.size() < kMaxChoices && sender_domain) {
    if (auto pattern = PARVIX_TRY(store::sender_pattern_choice(store, *sender_domain, used))) {
      used.push_back(pattern->project_id);
      choices.push_back(std::move(*pattern));
    }
  }
  if (choices.size() < kMaxChoices) {
    for (auto& fill : PARVIX_TRY(store::backfill_project_choices(store, used, kMaxChoices - choices.size()))) {
      if (is_used(fill.project_id)) continue;
      used.push_back(fill.project_id);
      choices.push_back(std::move(fill));
    }
  }
  spdlog::debug("Generated project choices email_id={} choice_count={}", email_id, choices.size());
  return choices;
}

}  // namespace parvix::pipelines::project_identify
