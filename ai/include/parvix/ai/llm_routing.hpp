#pragma once
// Task routing of the LLM gateway: whether a task class runs on a local model
// or in the cloud, and which provider profile with which default model serves it.
#include <optional>
#include <string>

#include "parvix/ai/provider_config.hpp"
#include "parvix/core/ai_config.hpp"
#include "parvix/core/ai_routing.hpp"
#include "parvix/core/email_provenance.hpp"
#include "parvix/core/feature_profile.hpp"

namespace parvix::ai::llm {

inline constexpr std::string_view kDefaultLocalModel = "gemma-4-e4b-q4";
inline constexpr std::string_view kDefaultOpenAiModel = "gpt-5-nano";
inline constexpr std::string_view kDefaultGeminiModel = "gemini-3.1-flash-lite";
inline constexpr std::string_view kDefaultAnthropicModel = "claude-haiku-4-5";
inline constexpr std::string_view kDefaultJorvModel = "bulk";

// One provider profile resolved for use.
struct RoutedProviderProfile {
  std::string model;
  std::optional<std::string> small_model;
  std::optional<std::string> embeddings_model;
  std::optional<std::string> base_url;
  std::optional<std::string> embeddings_url;
  bool is_cloud = false;
  bool direct_cloud_api = false;
  std::optional<core::CloudProvider> cloud_kind;
  core::AiProvider provider = core::AiProvider::LlamaCpp;
  LocalProviderKind local_kind = LocalProviderKind::LlamaCpp;

  bool operator==(const RoutedProviderProfile&) const = default;
};

// The fixed task-class sets of the routing table.
bool cloud_in_balanced(core::AiTaskClass task);
bool cloud_without_cloud_profile(core::AiTaskClass task);
bool cloud_allowed_for_email_filing(core::AiTaskClass task);
// "workspace_chat" and "transcript_debrief".
bool is_interactive_task(core::AiTaskClass task);
// "bulk_triage", "bulk_extraction" and "actionable_screening".
bool is_bulk_task(core::AiTaskClass task);

// True when the task class runs in the cloud; reads the tenant feature profile.
bool target_for_task(const core::AiProviderConfig& config, core::AiTaskClass task);
// The same with the provenance of the mail the prompt is about and the tenant state.
bool target_for_task_with_profile(const core::AiProviderConfig& config, core::AiTaskClass task,
                                  std::optional<core::email_provenance::EmailProvenance> provenance,
                                  const core::FeatureProfileState& feature);

std::optional<RoutedProviderProfile> resolved_profile(const core::AiProviderProfile& profile, bool is_cloud);
std::optional<RoutedProviderProfile> local_profile(const core::AiProviderConfig& config);
std::optional<RoutedProviderProfile> cloud_profile(const core::AiProviderConfig& config);

std::optional<RoutedProviderProfile> provider_for_task(const core::AiProviderConfig& config, core::AiTaskClass task,
                                                       bool cloud_key_available);
// The configured profile behind provider_for_task's choice, for showing routes.
std::optional<core::AiProviderProfile> provider_source_for_task(const core::AiProviderConfig& config,
                                                                core::AiTaskClass task, bool cloud_key_available);

// The first override's model for the task class, trimmed; none when blank.
std::optional<std::string> override_model_for(const core::AiProviderConfig& config, core::AiTaskClass task);

// Installs the platform-token reader as the proxy's credential resolver once.
void ensure_jorv_resolver();

// Points the llama.cpp profiles of `config` at the running sidecar's address.
void apply_live_local_base_url(core::AiProviderConfig& config, LocalProviderKind runtime_kind,
                               const std::optional<std::string>& live_url);

LocalProviderKind local_kind_for(core::AiProvider provider);
std::optional<core::CloudProvider> cloud_kind_for(core::AiProvider provider);

}  // namespace parvix::ai::llm
