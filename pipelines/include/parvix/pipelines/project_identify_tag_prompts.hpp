#pragma once
// The tray tag prompt: whether a mail deserves one within the daily cap and
// the dismissal window, the bookkeeping of prompts shown, chosen and
// dismissed, and the projects a prompt offers.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/clock.hpp"
#include "parvix/core/project_identify_settings.hpp"
#include "parvix/pipelines/project_score.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/repo_tag_prompts.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::pipelines::project_identify {

struct TaggingDecision {
  bool needs_prompt = false;
  std::string reason;
  std::int32_t remaining_today = 0;

  bool operator==(const TaggingDecision&) const = default;
};

// Stateless: its state lives in `tag_prompt_daily_counts` and `email_prompt_state`.
struct TaggingDecisionService {
  // The local calendar date of the clock's now, "YYYY-MM-DD".
  static std::string get_today_date_key(const core::Clock& clock = core::system_clock());

  // The daily cap minus today's prompts shown; negative when the cap was
  // lowered below today's count.
  static store::StoreResult<std::int32_t> get_remaining_prompts_today(const store::ValidatedStore& store,
                                                                      const core::ProjectIdentifySettings& settings);

  // Tray prompts enabled, confidence below the auto-assign threshold, prompts
  // left today, mail not tagged and not dismissed within the suppression
  // window: then a prompt is needed. Never writes.
  static store::StoreResult<TaggingDecision> check_needs_user_tagging(const store::ValidatedStore& store,
                                                                      std::int64_t email_id, double auto_confidence,
                                                                      const core::ProjectIdentifySettings& settings);

  static store::StoreResult<void> record_prompt_shown(const store::ValidatedStore& store, std::int64_t email_id);
  // `provenance` must be one the prompt state admits ("user_confirmed_tray",
  // "user_confirmed_fuzzy", "user_manual", "thread_inheritance"); any other
  // is refused without a write.
  static store::StoreResult<void> record_prompt_selected(const store::ValidatedStore& store, std::int64_t email_id,
                                                         std::int64_t project_id, std::string_view provenance);
  static store::StoreResult<void> record_prompt_dismissed(const store::ValidatedStore& store, std::int64_t email_id);
};

struct ProjectChoiceService {
  // Up to three projects: the best and second-best candidates, the project of
  // the most confident learned pattern of the sender domain, then the most
  // recently updated active projects; none twice.
  static store::StoreResult<std::vector<store::ProjectChoice>> get_project_choices(
      const store::ValidatedStore& store, std::int64_t email_id, const std::optional<std::string>& sender_domain,
      std::span<const ProjectScoreBreakdown> candidates);
};

}  // namespace parvix::pipelines::project_identify
