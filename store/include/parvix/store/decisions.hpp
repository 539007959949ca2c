#pragma once
// Decisions kept by the store: prompt rules with their runs and cached model
// answers, a mail read by its provider id,
// and commitments. Reading and saving one rule (`get_prompt_rule`,
// `upsert_prompt_rule`) is in seeds.hpp; filing a mail and the other candidate
// operations in repo_project_tags.hpp and repo_identify_candidates.hpp.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/json.hpp"
#include "parvix/core/prompt_rules.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/mail_rows.hpp"
#include "parvix/store/repo_identify_candidates.hpp"
#include "parvix/store/seeds.hpp"
#include "parvix/store/sqlite.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

// ---- prompt rules

// A `prompt_rules` row with its fifteen columns. A word column that holds
// neither the JSON string of one of its words nor an object with the word as
// its only key (null value) takes its fallback: manual, inbox, normal,
// create_tag. Unreadable parameters read as {}, unreadable keywords as [].
StoreResult<core::PromptRule> row_to_prompt_rule(const Row& row);

// Every rule, enabled or not, newest `created_at` first.
StoreResult<std::vector<core::PromptRule>> list_prompt_rules(const ValidatedStore& store);

// Records one run; a run id already stored gets the new outcome, digest and
// times while its rule, mail, conversation, direction and folder stay.
StoreResult<void> log_prompt_run(const ValidatedStore& store, const core::PromptRuleRun& run);

// Stores a cached answer; a key already stored gets the new answer and time.
StoreResult<void> store_prompt_cache(const ValidatedStore& store, const core::PromptLlmCache& entry);

// The run of the rule on the mail (by provider message id), or none. An
// unreadable stored answer reads as none.
StoreResult<std::optional<core::PromptRuleRun>> get_last_run_for_rule_email(const ValidatedStore& store,
                                                                            std::string_view rule_id,
                                                                            std::string_view message_id);

// ---- project identification

// The stored mail with this provider message id: its artifact's content and
// sender field when not empty, else its preview and sender address.
StoreResult<std::optional<types::email_tagging::EmailRecord>> get_email_by_external_id(const ValidatedStore& store,
                                                                                       std::string_view external_id);

// ---- commitments

// One listed commitment with its actor and, for a commitment about a mail,
// the mail's subject and the project it is filed to (a hand-made filing
// before an automatic one, then the newest).
struct CommitmentRow {
  std::int64_t id = 0;
  std::string action_text;
  std::string status;
  std::optional<std::int64_t> due_at;
  std::optional<std::string> decision_gate;
  std::optional<std::int64_t> actor_person_id;
  std::optional<std::string> actor_name;
  std::optional<std::string> actor_email;
  std::string subject_entity_type;
  std::int64_t subject_entity_id = 0;
  std::optional<std::string> email_subject;
  std::optional<std::string> project_name;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;

  static StoreResult<CommitmentRow> from_row(const Row& row);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const CommitmentRow&) const = default;
};

struct CommitmentInsert {
  std::string subject_entity_type;  // "project", "email", …
  std::int64_t subject_entity_id = 0;
  std::optional<std::int64_t> actor_person_id;
  std::string action_text;
  std::optional<std::int64_t> due_at;
  std::string status = "active";
  std::optional<std::string> decision_gate;
  std::vector<std::string> source_claim_ids;
  std::int64_t at = 0;  // both `created_at` and `updated_at`
};

// Inserts one commitment; the new row's id. An actor that names no person
// fails on the foreign key.
StoreResult<std::int64_t> insert_commitment(const ValidatedStore& store, const CommitmentInsert& commitment);

struct CommitmentFilter {
  std::optional<std::int64_t> actor_person_id;
  // Commitments about mails filed to this project (never one about the project itself).
  std::optional<std::int64_t> project_id;
  std::optional<std::string> status;
};

// Commitments "open" first, then the rest; each group by due time (undated
// last), then newest first; `offset` rows skipped, at most `limit` returned.
StoreResult<std::vector<CommitmentRow>> list_commitments(const ValidatedStore& store, const CommitmentFilter& filter,
                                                         std::uint32_t limit, std::uint32_t offset);

}  // namespace parvix::store
