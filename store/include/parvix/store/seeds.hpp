#pragma once
// Built-in content written into every database once per seed version: the
// project-type prompts of the chat and the example actionable prompt rules.
//
// `migrate` runs the gated steps, which record their seed key in
// `app_seed_history` once every write succeeded; the reseed functions repeat
// the same writes without gate or record. Seeding deletes nothing.
//
// The rule and prompt writes that the seeds go through live here too:
// `get_prompt_rule`, `upsert_prompt_rule` and `upsert_project_type_prompt`.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/clock.hpp"
#include "parvix/core/json.hpp"
#include "parvix/core/prompt_rules.hpp"
#include "parvix/store/error.hpp"

namespace parvix::store {

class ValidatedStore;

namespace types::chat {

// The pin scope of a prompt that was pinned for every project of its type.
std::string default_pin_scope();

// One row of `project_type_prompts`.
struct ProjectTypePrompt {
  std::string prompt_key;
  std::string project_type;
  std::string label;
  std::string prompt_text;
  std::optional<std::string> llm_model_ref;
  std::vector<std::string> tags;
  std::optional<std::int64_t> priority;
  bool is_enabled = true;
  bool is_builtin = false;
  bool is_pinned = false;
  std::optional<std::string> pin_tab_label;
  std::string pin_scope = default_pin_scope();
  std::optional<std::int64_t> pin_project_id;
  std::optional<std::string> pinned_by;
  std::optional<std::int64_t> pinned_at;
  std::optional<std::int64_t> last_run_at;
  std::int64_t run_count = 0;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;

  static constexpr std::string_view json_name = "ProjectTypePrompt";
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const ProjectTypePrompt&) const = default;
};

}  // namespace types::chat

// ---- prompt rules and project-type prompts

// The rule with that id, or none.
StoreResult<std::optional<core::PromptRule>> get_prompt_rule(const ValidatedStore& store, std::string_view rule_id);
// Inserts the rule, or on a conflict of `rule_id` updates every column but
// `rule_id` and `created_at`; `updated_at` becomes the current time.
StoreResult<void> upsert_prompt_rule(const ValidatedStore& store, const core::PromptRule& rule);
// The same with `updated_at` set to `now`.
StoreResult<void> upsert_prompt_rule_at(const ValidatedStore& store, const core::PromptRule& rule,
                                        std::int64_t now);

// Saves the prompt by `prompt_key`, first copying the version it replaces into
// `project_type_prompt_history`; every column but `prompt_key` and
// `created_at` is overwritten. `created_at` is the prompt's when positive,
// else the current time; `updated_at` is the current time.
StoreResult<void> upsert_project_type_prompt(const ValidatedStore& store, const types::chat::ProjectTypePrompt& prompt);
// The same with `now` as the current time.
StoreResult<void> upsert_project_type_prompt_at(const ValidatedStore& store,
                                                const types::chat::ProjectTypePrompt& prompt, std::int64_t now);

// ---- seed history

// Keys of the gated seed steps.
inline constexpr std::string_view kActionablePromptExamplesSeedKey = "actionable_prompt_examples_v8";
inline constexpr std::string_view kProjectTypePromptSeedsKey = "project_type_prompt_seeds_v3";

StoreResult<void> ensure_seed_history_table(const ValidatedStore& store);
StoreResult<bool> has_seeded(const ValidatedStore& store, std::string_view seed_key);
StoreResult<void> mark_seeded(const ValidatedStore& store, std::string_view seed_key, std::int64_t seeded_at);

// ---- the seed lists

// One element of the project-type prompt seed list.
struct SeedEntry {
  std::string prompt_key;
  std::string project_type;
  std::string label;
  std::string prompt_text;
  std::vector<std::string> tags;
  std::optional<std::int64_t> priority;
  bool is_enabled = true;
  bool is_builtin = false;
  bool is_pinned = false;
  std::optional<std::string> pin_tab_label;
  std::string pin_scope = types::chat::default_pin_scope();
  std::optional<std::int64_t> pin_project_id;
  std::optional<std::string> pinned_by;
  std::optional<std::int64_t> pinned_at;

  static constexpr std::string_view json_name = "SeedEntry";
  void read_json(core::json::ObjectReader& r);
};

// One element of the example rule template list.
struct PromptRuleExampleTemplate {
  std::string rule_id;
  std::string name;
  core::PromptAppliesTo applies_to = core::PromptAppliesTo::Inbox;
  core::PromptExecutionMode execution_mode = core::PromptExecutionMode::Manual;
  core::GatingPolicy gating_policy = core::GatingPolicy::Normal;
  std::string prompt_text;
  core::PromptActionType action_type = core::PromptActionType::Forward;
  core::json::Value action_params;
  double match_threshold = 0.0;
  std::optional<std::int32_t> max_actions_per_day;
  std::vector<std::string> guardrail_keywords;

  static constexpr std::string_view json_name = "PromptRuleExampleTemplate";
  void read_json(core::json::ObjectReader& r);
};

// The lists built into the program, as JSON text.
std::string_view builtin_project_type_prompt_seeds_json();
std::string_view builtin_actionable_prompt_examples_json();

// Reads a seed list; an unreadable list fails with "Invalid project type
// prompt seeds config: " and the reader's message.
StoreResult<std::vector<SeedEntry>> parse_project_type_prompt_seeds(std::string_view json_text);
// Reads a template list; an unreadable list fails with "Invalid actionable
// prompt examples config: " and the reader's message.
StoreResult<std::vector<PromptRuleExampleTemplate>> parse_actionable_prompt_examples(std::string_view json_text);

// ---- the seed steps

// Gated by "actionable_prompt_examples_v8": adds each example rule that is
// missing, disabled, and refreshes the prompt text, guardrail keywords and
// threshold of each one that exists, keeping the user's other choices.
StoreResult<void> seed_actionable_prompt_examples(const ValidatedStore& store);
// The same writes without gate or record.
StoreResult<void> reseed_actionable_prompt_examples(const ValidatedStore& store);

// Gated by "project_type_prompt_seeds_v3": writes every built-in project-type
// prompt, resetting one that exists to the seed.
StoreResult<void> seed_project_type_prompts(const ValidatedStore& store);
// The same writes without gate or record.
StoreResult<void> reseed_project_type_prompts(const ValidatedStore& store);

// The gated steps over a given list instead of the built-in one.
StoreResult<void> seed_actionable_prompt_examples_from(const ValidatedStore& store, std::string_view templates_json);
StoreResult<void> seed_project_type_prompts_from(const ValidatedStore& store, std::string_view seeds_json);

}  // namespace parvix::store
