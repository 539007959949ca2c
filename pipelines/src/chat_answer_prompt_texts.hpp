#pragma once
// The fixed texts of the chat answer prompts.
#include <string_view>

namespace parvix::pipelines::chat::answer::texts {

extern const std::string_view kLegalPersona;
extern const std::string_view kSalesPersona;
extern const std::string_view kWorkPersona;
extern const std::string_view kAdvisoryRegulatorySubtype;
extern const std::string_view kTransactionalSubtype;
// Starts without its leading line break.
extern const std::string_view kScopeParagraph;
// The six rule lines, the response format and the JSON output contract.
extern const std::string_view kGroundingRules;
extern const std::string_view kFewShotHeader;

}  // namespace parvix::pipelines::chat::answer::texts
