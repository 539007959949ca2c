#pragma once
// The fixed texts of the deal read's prompts. They are versioned by
// `prompt::prompt_version`: stored reads are compared by that version.
#include <string_view>

namespace parvix::pipelines::deal_read::prompt::texts {

// The analyst's instructions, 75 lines, no line end after the last.
extern const std::string_view kAnalystInstructions;
// The "PENDING IS NOT HURTING" section, 2,388 bytes, opening with two line ends.
extern const std::string_view kPendingRule;
// Demo preparation's instructions, 1,747 bytes with their trailing line end.
extern const std::string_view kDemoInstructions;
// Parvix's default sales method (layer 1), 3,480 bytes with its trailing line end.
extern const std::string_view kDefaultMethod;
// The order that closes a generic or Anthropic request's system part, 74 bytes.
extern const std::string_view kJsonInstruction;

}  // namespace parvix::pipelines::deal_read::prompt::texts
