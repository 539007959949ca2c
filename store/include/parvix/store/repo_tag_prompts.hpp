#pragma once
// The tray tag prompt's records and tables: the per-day count of prompts shown,
// each mail's prompt state, the project choices a prompt offers, and the
// tagging patterns learned from the user's answers.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/json.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

// One project offered in a tag prompt.
struct ProjectChoice {
  std::string display_name;
  std::string project_code;
  std::string source;  // "ai_model_top", "ai_model_second", "user_history" or "backfill"
  std::int64_t project_id = 0;
  double confidence_score = 0.0;

  static constexpr std::string_view json_name = "ProjectChoice";
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const ProjectChoice&) const = default;
};

// A request to ask the user which project a mail belongs to.
struct TagPromptRequest {
  std::int64_t email_id = 0;
  std::optional<std::string> thread_id;
  std::optional<std::string> sender;
  std::string subject;
  std::string snippet;
  std::vector<ProjectChoice> choices;
  std::string reason;
  std::int64_t created_at = 0;

  static constexpr std::string_view json_name = "TagPromptRequest";
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const TagPromptRequest&) const = default;
};

// ---- daily prompt count and per-mail prompt state

// Prompts shown on the day `date_key` ("YYYY-MM-DD"); 0 without a row.
StoreResult<std::int64_t> prompts_shown_on(const ValidatedStore& store, std::string_view date_key);

// Whether the mail has any row in `email_project_tags`.
StoreResult<bool> email_has_project_tag(const ValidatedStore& store, std::int64_t email_id);

// Whether the mail's prompt was dismissed later than `after` (Unix seconds).
StoreResult<bool> email_prompt_dismissed_after(const ValidatedStore& store, std::int64_t email_id,
                                               std::int64_t after);

// Counts one prompt shown on `date_key`, then marks the mail "shown".
StoreResult<void> record_prompt_shown(const ValidatedStore& store, std::int64_t email_id, std::string_view date_key);

// Whether the prompt state's provenance column admits the word:
// "user_confirmed_tray", "user_confirmed_fuzzy", "user_manual" or
// "thread_inheritance".
bool is_prompt_provenance(std::string_view provenance);

// Marks the mail "selected" with the chosen project and how the choice came
// about. A provenance the table does not admit is refused before anything is
// written.
StoreResult<void> record_prompt_selected(const ValidatedStore& store, std::int64_t email_id, std::int64_t project_id,
                                         std::string_view provenance);

// Marks the mail "dismissed" now; an earlier selection's project and
// provenance stay in the row.
StoreResult<void> record_prompt_dismissed(const ValidatedStore& store, std::int64_t email_id);

// ---- project choices

// The project of the most confident "sender_domain" pattern for the domain
// (compared exactly), leaving out the excluded projects, as a "user_history"
// choice.
StoreResult<std::optional<ProjectChoice>> sender_pattern_choice(const ValidatedStore& store,
                                                                std::string_view sender_domain,
                                                                std::span<const std::int64_t> excluded);

// Up to `limit` active projects, most recently updated first, leaving out the
// excluded ones, as "backfill" choices with confidence 0. A project is active
// when its stored status reads as Active, whatever its spelling ("Active",
// "active").
StoreResult<std::vector<ProjectChoice>> backfill_project_choices(const ValidatedStore& store,
                                                                 std::span<const std::int64_t> excluded,
                                                                 std::size_t limit);

// ---- learned tagging patterns

struct LearnedPatternUpsert {
  bool created = false;
  double confidence = 0.0;
  std::int32_t confirmation_count = 0;
};

// Creates the pattern of (type, value, project) with confidence 0.5 and count 1,
// or strengthens it: confidence + 0.15 up to 0.99, count + 1, `updated_at` =
// `at`. Read and write run in one transaction, so that two confirmations of the
// same pattern arriving together both count.
StoreResult<LearnedPatternUpsert> upsert_learned_pattern(const ValidatedStore& store, std::string_view pattern_type,
                                                         std::string_view pattern_value, std::int64_t project_id,
                                                         std::int64_t at);

// ---- mail similar to a confirmed one

// Ids of the mails of the thread other than `except_id` without any row in
// `email_project_tags`, in id order.
StoreResult<std::vector<std::int64_t>> untagged_thread_mail_ids(const ValidatedStore& store,
                                                                std::string_view thread_id, std::int64_t except_id);

// Up to `limit` ids of untagged mails other than `except_id` whose sender
// domain (after the first "@", lower-cased) is `sender_domain` lower-cased,
// whose subject starts with `subject_prefix` (ASCII letters in any case) and
// that were received later than `received_after`, newest first.
StoreResult<std::vector<std::int64_t>> similar_untagged_mail_ids(const ValidatedStore& store,
                                                                 std::string_view sender_domain,
                                                                 std::string_view subject_prefix,
                                                                 std::int64_t except_id, std::int64_t received_after,
                                                                 std::int64_t limit);

}  // namespace parvix::store
