#pragma once
// The analyst prompt of a deal read and its sister prompt for demo
// preparation: a stable system text (instructions, sales method, record) that a
// provider may cache, and a short user text that changes with the clock.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "parvix/pipelines/deal_read_record.hpp"
#include "parvix/pipelines/deal_read_state.hpp"

namespace parvix::pipelines::deal_read::prompt {

// What one prompt is built from; borrowed from the caller.
struct ReadInput {
  const DealFile& record;
  std::string_view playbook;           // layer 2 of the method; may be empty
  std::string_view deal_instructions;  // layer 3; may be empty
  std::string_view trigger;            // what just happened; may be empty
  std::int64_t now = 0;
  bool has_prior_read = false;
};

struct PromptTexts {
  std::string system;
  std::string user;
};

// The sales method section: the default method, then the team's playbook and
// the rep's instructions for the deal when they are not blank.
std::string method_layers(const ReadInput& input);

// "Today is YYYY-MM-DD (Weekday).\n" of `now` in UTC; 1970-01-01 (Thursday)
// for a time outside the calendar.
std::string today_line(std::int64_t now);

// Callers pass the current `pending_rule_enabled()`.
PromptTexts build_prompt_with(const ReadInput& input, bool pending_rule);

// Uses the input's record, playbook, deal instructions and time only.
PromptTexts build_demo_prompt(const ReadInput& input, const std::optional<state::DealState>& current_read);

// "analyst/2026-09-23.1", with "+pending.1" when the pending rule is on.
std::string prompt_version(bool pending_rule);

// PARVIX_DEAL_READ_PENDING_RULE: on unless its trimmed value is exactly "0",
// "off" or "false". Read at each call.
bool pending_rule_enabled();

}  // namespace parvix::pipelines::deal_read::prompt
