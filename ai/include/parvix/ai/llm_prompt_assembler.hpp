#pragma once
// The layered system-prompt prefix of prompts that speak for the organisation:
// the built-in platform layer, then the tenant framework and team playbook of
// the governing policy version, in that version's order; deal instructions and
// agent roles are appended by the callers that know them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/industry_profile.hpp"
#include "parvix/core/prompt_governance.hpp"

namespace parvix::store {
class ValidatedStore;
}

namespace parvix::ai::llm {

// The built-in "platform_safety" layer text.
std::string_view platform_safety_text();

// The prefix under the stored governance with no industry and no scope.
std::string assembled_hierarchy_prefix(const store::ValidatedStore& store);
// The prefix under the version scoped to the industry (and scope); never fails:
// a settings read error gives the platform layer alone, with a warning.
std::string assembled_hierarchy_prefix_for(const store::ValidatedStore& store,
                                           std::optional<core::IndustryProfile> industry,
                                           std::optional<std::string_view> scope);

const core::PromptHierarchyPolicyVersion* resolve_version_for(const core::PromptHierarchyGovernance& governance,
                                                              std::optional<core::IndustryProfile> industry,
                                                              std::optional<std::string_view> scope);

std::vector<std::string> normalize_precedence(const std::vector<std::string>& precedence);

// The prompt with a "## deal_user_instructions" block appended; unchanged when
// the instructions are absent or blank.
std::string append_deal_user_instructions(std::string_view prompt, std::optional<std::string_view> instructions);

// The prefix with a "## agent_role" block appended; either alone when the other is blank.
std::string layer_system_prompt(std::string_view prefix, std::string_view role);

}  // namespace parvix::ai::llm
