// Prompt hierarchy assembly over the stored governance record.
#include "parvix/ai/llm_prompt_assembler.hpp"

#include <spdlog/spdlog.h>

#include <fmt/format.h>

#include "parvix/core/unicode.hpp"
#include "parvix/store/repo_settings.hpp"

namespace parvix::ai::llm {

namespace {

constexpr std::string_view kPlatformSafety =
    "You are Jorv Parvix's work assistant.\n"
    "- Never fabricate facts, commitments, or third-party statements.\n"
    "- Ground recommendations in provided evidence and explicitly call out uncertainty.\n"
    "- Preserve trust: no deceptive language, no legal/financial guarantees.";

}  // namespace

std::string_view platform_safety_text() { return core::unicode::trim(kPlatformSafety); }

const core::PromptHierarchyPolicyVersion* resolve_version_for(const core::PromptHierarchyGovernance& governance,
                                                              std::optional<core::IndustryProfile> industry,
                                                              std::optional<std::string_view> scope) {
  std::optional<std::string_view> industry_word;
  if (industry) industry_word = core::json::enum_word(*industry);
  return core::domain::choose_prompt_hierarchy_version(governance, industry_word, scope);
}

std::vector<std::string> normalize_precedence(const std::vector<std::string>& precedence) {
  return core::domain::normalize_prompt_hierarchy_precedence(precedence);
}

std::string assembled_hierarchy_prefix(const store::ValidatedStore& store) {
  return assembled_hierarchy_prefix_for(store, std::nullopt, std::nullopt);
}

std::string assembled_hierarchy_prefix_for(const store::ValidatedStore& store,
                                           std::optional<core::IndustryProfile> industry,
                                           std::optional<std::string_view> scope) {
  auto settings = store::get_settings(store);
  if (!settings) {
    spdlog::warn("prompt_assembler: failed to load settings, using platform_safety only: {}", settings.error().text());
    return core::domain::assemble_prompt_hierarchy_prefix(nullptr, platform_safety_text());
  }
  const auto* version = resolve_version_for(settings->prompt_hierarchy_governance, industry, scope);
  return core::domain::assemble_prompt_hierarchy_prefix(version, platform_safety_text());
}

std::string append_deal_user_instructions(std::string_view prompt, std::optional<std::string_view> instructions) {
  auto text = instructions ? core::unicode::trim(*instructions) : std::string_view();
  if (text.empty()) return std::string(prompt);
  auto base = core::unicode::trim(prompt);
  if (base.empty()) return fmt::format("## deal_user_instructions\n{}", text);
  return fmt::format("{}\n\n## deal_user_instructions\n{}", base, text);
}

std::string layer_system_prompt(std::string_view prefix, std::string_view role) {
  auto p = core::unicode::trim(prefix);
  auto r = core::unicode::trim(role);
  if (!p.empty() && !r.empty()) return fmt::format("{}\n\n## agent_role\n{}", p, r);
  return std::string(p.empty() ? r : p);
}

}  // namespace parvix::ai::llm
