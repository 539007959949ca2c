#include "parvix/core/prompt_governance.hpp"

#include <algorithm>
#include <array>

#include "parvix/core/unicode.hpp"

namespace parvix::core {

namespace {
constexpr std::array<std::string_view, 4> kLayerWords{"platform_safety", "tenant_admin_framework", "team_playbook",
                                                      "deal_user_instructions"};
}  // namespace

void PromptHierarchyPolicyVersion::read_json(json::ObjectReader& r) {
  precedence = domain::default_prompt_hierarchy_precedence();
  r.defaulted("version_id", version_id)
      .defaulted("created_at", created_at)
      .optional("note", note)
      .optional("tenant_admin_framework", tenant_admin_framework)
      .optional("team_playbook_override", team_playbook_override)
      .defaulted("precedence", precedence)
      .optional("scope_key", scope_key);
}

void PromptHierarchyPolicyVersion::write_json(json::ObjectWriter& w) const {
  w.field("version_id", version_id)
      .field("created_at", created_at)
      .field("note", note)
      .field("tenant_admin_framework", tenant_admin_framework)
      .field("team_playbook_override", team_playbook_override)
      .field("precedence", precedence)
      .field("scope_key", scope_key);
}

void PromptHierarchyGovernance::read_json(json::ObjectReader& r) {
  r.optional("active_version_id", active_version_id).defaulted("versions", versions);
}

void PromptHierarchyGovernance::write_json(json::ObjectWriter& w) const {
  w.field("active_version_id", active_version_id).field("versions", versions);
}

}  // namespace parvix::core

namespace parvix::core::domain {

std::vector<std::string> default_prompt_hierarchy_precedence() {
  return {std::string(kLayerWords[0]), std::string(kLayerWords[1]), std::string(kLayerWords[2]),
          std::string(kLayerWords[3])};
}

const PromptHierarchyPolicyVersion* choose_prompt_hierarchy_version(const PromptHierarchyGovernance& governance,
                                                                    std::optional<std::string_view> industry,
                                                                    std::optional<std::string_view> subtype) {
  if (industry) {
    std::vector<std::string> keys;
    if (subtype) {
      auto trimmed = unicode::trim(*subtype);
      if (!trimmed.empty()) keys.push_back(fmt::format("{}:{}", *industry, trimmed));
    }
    keys.emplace_back(*industry);
    for (const auto& key : keys)
      for (const auto& v : governance.versions)
        if (v.scope_key && *v.scope_key == key) return &v;
  }
  if (!governance.active_version_id) return nullptr;
  for (const auto& v : governance.versions)
    if (v.version_id == *governance.active_version_id) return &v;
  return nullptr;
}

std::vector<std::string> normalize_prompt_hierarchy_precedence(const std::vector<std::string>& precedence) {
  std::vector<std::string> out;
  auto kept = [&](std::string_view word) { return std::find(out.begin(), out.end(), word) != out.end(); };
  for (const auto& entry : precedence) {
    auto word = unicode::trim(entry);
    bool known = std::find(kLayerWords.begin(), kLayerWords.end(), word) != kLayerWords.end();
    if (known && !kept(word)) out.emplace_back(word);
  }
  for (auto word : kLayerWords)
    if (!kept(word)) out.emplace_back(word);
  return out;
}

std::string assemble_prompt_hierarchy_prefix(const PromptHierarchyPolicyVersion* chosen,
                                             std::string_view platform_safety_text) {
  std::string_view tenant;
  std::string_view team;
  if (chosen) {
    if (chosen->tenant_admin_framework) tenant = unicode::trim(*chosen->tenant_admin_framework);
    if (chosen->team_playbook_override) team = unicode::trim(*chosen->team_playbook_override);
  }
  auto order = chosen ? normalize_prompt_hierarchy_precedence(chosen->precedence)
                      : default_prompt_hierarchy_precedence();
  std::string out;
  for (const auto& layer : order) {
    std::string_view text;
    if (layer == kLayerWords[0]) text = platform_safety_text;
    else if (layer == kLayerWords[1]) text = tenant;
    else if (layer == kLayerWords[2]) text = team;
    if (text.empty()) continue;  // includes "deal_user_instructions", appended by the caller
    if (!out.empty()) out += "\n\n";
    out += fmt::format("## {}\n{}", layer, text);
  }
  return out;
}

}  // namespace parvix::core::domain
