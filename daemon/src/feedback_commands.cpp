// submit-feedback and list-feedback: feedback events have no storage, so
// neither opens the database.
#include <fmt/format.h>

#include "parvix/daemon/app.hpp"
#include "parvix/daemon/commands.hpp"
#include "parvix/daemon/feedback.hpp"

namespace parvix::daemon {

int run_command(const Cli&, const commands::SubmitFeedback& c) {
  fmt::print("Feedback: Submitting feedback event...\n");
  fmt::print("  Scope: {} = {}\n", shown(c.scope_type), shown(c.scope_key));
  fmt::print("  Event: {}\n", shown(c.event_type));
  std::fflush(stdout);
  auto scope = feedback_scope_from_word(c.scope_type);
  if (!scope) {
    fmt::print(stderr, "Error: Invalid scope_type\n");
    return 1;
  }
  auto event = feedback_event_from_word(c.event_type);
  if (!event) {
    fmt::print(stderr, "Error: Invalid event_type\n");
    return 1;
  }
  auto made = FeedbackEvent::make(*scope, c.scope_key, *event, c.payload, c.pipeline_hint);
  fmt::print("Feedback: Event created (timestamp: {})\n", made.created_at);
  fmt::print("Feedback: Storage not yet implemented - event not persisted\n");
  return 0;
}

int run_command(const Cli&, const commands::ListFeedback& c) {
  fmt::print("Feedback: Listing feedback events...\n");
  if (c.scope_type) fmt::print("  Filter: scope_type = {}\n", shown(*c.scope_type));
  if (c.scope_key) fmt::print("  Filter: scope_key = {}\n", shown(*c.scope_key));
  if (c.unapplied) fmt::print("  Filter: unapplied only\n");
  fmt::print("Feedback: Storage not yet implemented - no events to display\n");
  return 0;
}

}  // namespace parvix::daemon
