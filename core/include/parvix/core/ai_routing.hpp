#pragma once
// The small vocabulary the AI settings speak: task classes, route sides,
// routing modes, tier presets, embeddings sources, the personal-mail policy, the
// user's AI preference and chosen cloud service, and the per-task route entry.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "parvix/core/json.hpp"

namespace parvix::core {

enum class AiTaskClass : std::uint8_t {
  Embeddings,
  BulkTriage,
  BulkExtraction,
  WorkspaceChat,
  EmailDrafting,
  ActionableScreening,
  MeetingPrep,
  DealScoring,
  TranscriptDebrief,
  QuickPreview,
  ChatSignalExtraction,
  ChatPlanning,
  DealBrief,
};

enum class AiRouteTarget : std::uint8_t { Local, Cloud };

enum class AiRoutingMode : std::uint8_t { LocalOnly, Balanced, CloudOnly, Custom };

enum class TierPreset : std::uint8_t { LocalPower, BalancedCloud, MaxCloud };

enum class EmbeddingsSource : std::uint8_t { BuiltIn, Local, Cloud };

enum class EmailSourcePolicy : std::uint8_t { ProcessAll, LocalOnlyForPersonal, SkipPersonalEntirely };

enum class AiPreference : std::uint8_t { LocalOnly, LocalFirstCloud, CloudOnly };

enum class CloudProvider : std::uint8_t { OpenAI, AzureOpenAI, GoogleGemini, Anthropic, Jorv };

// Pins one task class to one side, optionally with its own model.
struct AiTaskRouteOverride {
  AiTaskClass task{};
  AiRouteTarget target{};
  std::optional<std::string> model_name;

  static constexpr std::string_view json_name = "AiTaskRouteOverride";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
  bool operator==(const AiTaskRouteOverride&) const = default;
};

}  // namespace parvix::core

namespace parvix::core::json {

template <>
struct EnumTable<AiTaskClass> {
  static constexpr std::string_view name = "AiTaskClass";
  static constexpr std::array<EnumEntry<AiTaskClass>, 13> entries{{
      {AiTaskClass::Embeddings, "embeddings", "Embeddings"},
      {AiTaskClass::BulkTriage, "bulk_triage", "BulkTriage"},
      {AiTaskClass::BulkExtraction, "bulk_extraction", "BulkExtraction"},
      {AiTaskClass::WorkspaceChat, "workspace_chat", "WorkspaceChat"},
      {AiTaskClass::EmailDrafting, "email_drafting", "EmailDrafting"},
      {AiTaskClass::ActionableScreening, "actionable_screening", "ActionableScreening"},
      {AiTaskClass::MeetingPrep, "meeting_prep", "MeetingPrep"},
      {AiTaskClass::DealScoring, "deal_scoring", "DealScoring"},
      {AiTaskClass::TranscriptDebrief, "transcript_debrief", "TranscriptDebrief"},
      {AiTaskClass::QuickPreview, "quick_preview", "QuickPreview"},
      {AiTaskClass::ChatSignalExtraction, "chat_signal_extraction", "ChatSignalExtraction"},
      {AiTaskClass::ChatPlanning, "chat_planning", "ChatPlanning"},
      {AiTaskClass::DealBrief, "deal_brief", "DealBrief"},
  }};
};

template <>
struct EnumTable<AiRouteTarget> {
  static constexpr std::string_view name = "AiRouteTarget";
  static constexpr std::array<EnumEntry<AiRouteTarget>, 2> entries{{
      {AiRouteTarget::Local, "local", "Local"},
      {AiRouteTarget::Cloud, "cloud", "Cloud"},
  }};
};

template <>
struct EnumTable<AiRoutingMode> {
  static constexpr std::string_view name = "AiRoutingMode";
  static constexpr std::array<EnumEntry<AiRoutingMode>, 4> entries{{
      {AiRoutingMode::LocalOnly, "local_only", "LocalOnly"},
      {AiRoutingMode::Balanced, "balanced", "Balanced"},
      {AiRoutingMode::CloudOnly, "cloud_only", "CloudOnly"},
      {AiRoutingMode::Custom, "custom", "Custom"},
  }};
};

template <>
struct EnumTable<TierPreset> {
  static constexpr std::string_view name = "TierPreset";
  static constexpr std::array<EnumEntry<TierPreset>, 3> entries{{
      {TierPreset::LocalPower, "local_power", "LocalPower"},
      {TierPreset::BalancedCloud, "balanced_cloud", "BalancedCloud"},
      {TierPreset::MaxCloud, "max_cloud", "MaxCloud"},
  }};
};

template <>
struct EnumTable<EmbeddingsSource> {
  static constexpr std::string_view name = "EmbeddingsSource";
  static constexpr std::array<EnumEntry<EmbeddingsSource>, 3> entries{{
      {EmbeddingsSource::BuiltIn, "built_in", "BuiltIn"},
      {EmbeddingsSource::Local, "local", "Local"},
      {EmbeddingsSource::Cloud, "cloud", "Cloud"},
  }};
};

template <>
struct EnumTable<EmailSourcePolicy> {
  static constexpr std::string_view name = "EmailSourcePolicy";
  static constexpr std::array<EnumEntry<EmailSourcePolicy>, 3> entries{{
      {EmailSourcePolicy::ProcessAll, "process_all", "ProcessAll"},
      {EmailSourcePolicy::LocalOnlyForPersonal, "local_only_for_personal", "LocalOnlyForPersonal"},
      {EmailSourcePolicy::SkipPersonalEntirely, "skip_personal_entirely", "SkipPersonalEntirely"},
  }};
};

template <>
struct EnumTable<AiPreference> {
  static constexpr std::string_view name = "AiPreference";
  static constexpr std::array<EnumEntry<AiPreference>, 3> entries{{
      {AiPreference::LocalOnly, "LocalOnly", "LocalOnly", {"local", "local_only"}},
      {AiPreference::LocalFirstCloud, "LocalFirstCloud", "LocalFirstCloud", {"local_first", "local_first_cloud"}},
      {AiPreference::CloudOnly, "CloudOnly", "CloudOnly", {"cloud", "cloud_only"}},
  }};
};

template <>
struct EnumTable<CloudProvider> {
  static constexpr std::string_view name = "CloudProvider";
  static constexpr std::array<EnumEntry<CloudProvider>, 5> entries{{
      {CloudProvider::OpenAI, "OpenAI", "OpenAI", {"open_ai", "openai"}},
      {CloudProvider::AzureOpenAI, "AzureOpenAI", "AzureOpenAI", {"azure", "azure_open_ai"}},
      {CloudProvider::GoogleGemini, "GoogleGemini", "GoogleGemini", {"gemini", "google_gemini"}},
      {CloudProvider::Anthropic, "Anthropic", "Anthropic", {"anthropic"}},
      {CloudProvider::Jorv, "Jorv", "Jorv", {"jorv"}},
  }};
};

}  // namespace parvix::core::json
