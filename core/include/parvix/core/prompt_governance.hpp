#pragma once
// Prompt hierarchy governance: versioned policies that fill the two editable
// workspace layers of the system prompt prefix and order the four layers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/json.hpp"

namespace parvix::core::domain {

// "platform_safety", "tenant_admin_framework", "team_playbook", "deal_user_instructions".
std::vector<std::string> default_prompt_hierarchy_precedence();

}  // namespace parvix::core::domain

namespace parvix::core {

struct PromptHierarchyPolicyVersion {
  std::string version_id;
  std::int64_t created_at = 0;
  std::optional<std::string> note;
  std::optional<std::string> tenant_admin_framework;
  std::optional<std::string> team_playbook_override;
  std::vector<std::string> precedence = domain::default_prompt_hierarchy_precedence();  // stored as given
  std::optional<std::string> scope_key;

  static constexpr std::string_view json_name = "PromptHierarchyPolicyVersion";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
  bool operator==(const PromptHierarchyPolicyVersion&) const = default;
};

struct PromptHierarchyGovernance {
  std::optional<std::string> active_version_id;
  std::vector<PromptHierarchyPolicyVersion> versions;

  static constexpr std::string_view json_name = "PromptHierarchyGovernance";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
  bool operator==(const PromptHierarchyGovernance&) const = default;
};

}  // namespace parvix::core

namespace parvix::core::domain {

// The version that governs a prompt: with an industry word, the first version
// scoped to "industry:subtype" (trimmed subtype, when not blank), then to the
// industry alone; otherwise, or failing those, the active version. Null when none.
const PromptHierarchyPolicyVersion* choose_prompt_hierarchy_version(const PromptHierarchyGovernance& governance,
                                                                    std::optional<std::string_view> industry,
                                                                    std::optional<std::string_view> subtype);

// Known layer words (trimmed, first occurrence kept) in their given order, then
// the missing ones in the default order.
std::vector<std::string> normalize_prompt_hierarchy_precedence(const std::vector<std::string>& precedence);

// The system prompt prefix: one "## <layer>\n<text>" block per layer with a text,
// in the version's normalised order, joined by an empty line. The deal's own
// instructions are appended by the caller, never here.
std::string assemble_prompt_hierarchy_prefix(const PromptHierarchyPolicyVersion* chosen,
                                             std::string_view platform_safety_text);

}  // namespace parvix::core::domain
