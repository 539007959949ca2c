// The ghost draft commands: the newest draft of a mail not used yet, and
// marking a draft used so that it is not offered again.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/json.hpp"
#include "parvix/desktop/command.hpp"
#include "parvix/desktop/store_state.hpp"
#include "review_row_support.hpp"

namespace parvix::desktop::commands {

namespace {

using namespace review_rows;

struct GhostDraft {
  std::int64_t id = 0;
  std::int64_t email_id = 0;
  std::optional<std::int64_t> project_id;
  std::string draft_text;
  std::optional<std::string> model_id;
  std::int64_t generated_at = 0;
  std::optional<std::int64_t> used_at;

  void write_json(core::json::ObjectWriter& w) const {
    w.field("id", id)
        .field("email_id", email_id)
        .field("project_id", project_id)
        .field("draft_text", draft_text)
        .field("model_id", model_id)
        .field("generated_at", generated_at)
        .field("used_at", used_at);
  }
};

constexpr std::string_view kNewestOpenDraft =
    "SELECT id, email_id, project_id, draft_text, model_id, generated_at, used_at FROM ghost_drafts "
    "WHERE email_id = ?1 AND used_at IS NULL ORDER BY generated_at DESC, id DESC LIMIT 1";

store::StoreResult<GhostDraft> row_to_draft(const store::Row& row) {
  GhostDraft d;
  std::optional<store::StoreError> e;
  (void)(read_named(row, "id", d.id, e) && read_named(row, "email_id", d.email_id, e) &&
         read_named(row, "project_id", d.project_id, e) && read_named(row, "draft_text", d.draft_text, e) &&
         read_named(row, "model_id", d.model_id, e) && read_named(row, "generated_at", d.generated_at, e) &&
         read_named(row, "used_at", d.used_at, e));
  if (e) return std::unexpected(std::move(*e));
  return d;
}

CommandResult<std::optional<GhostDraft>> get_ghost_draft(State<StoreState> state, std::int64_t email_id) {
  auto rows = fetch_all<GhostDraft>(state->store, kNewestOpenDraft, &row_to_draft, email_id);
  if (!rows) return failed("Failed to get ghost draft: ", rows.error());
  if (rows->empty()) return std::optional<GhostDraft>{};
  return std::optional<GhostDraft>(std::move(rows->front()));
}

CommandResult<void> mark_ghost_draft_used(State<StoreState> state, std::int64_t draft_id) {
  return stamp_row(state->store, "Failed to mark draft used: ", "UPDATE ghost_drafts SET used_at = ?1 WHERE id = ?2",
                   draft_id);
}

}  // namespace

extern const CommandDescriptor cmd_get_ghost_draft =
    command<&get_ghost_draft>("get_ghost_draft", ExecutionKind::Async, {"state", "email_id"});
extern const CommandDescriptor cmd_mark_ghost_draft_used =
    command<&mark_ghost_draft_used>("mark_ghost_draft_used", ExecutionKind::Async, {"state", "draft_id"});

}  // namespace parvix::desktop::commands
