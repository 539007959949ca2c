#pragma once
// Prompt rules ("actionable prompts"): mail rules written in natural language,
// evaluated by a model, whose action runs on a match.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/json.hpp"

namespace parvix::core {

// Whether a matched rule's action runs by itself.
enum class PromptExecutionMode : std::uint8_t { Manual, Automatic };

// Which mail a rule looks at.
enum class PromptAppliesTo : std::uint8_t { Inbox, Sent, Both };

// The gating policy under which mail reaches a rule.
enum class GatingPolicy : std::uint8_t { Strict, Normal, Broad, AlwaysForSelectedSenders };

enum class PromptActionType : std::uint8_t {
  Forward,
  DraftReply,
  Delete,
  Move,
  Archive,
  CreateMeeting,
  CreateTag,
  RecommendOwner,
};

struct PromptRule {
  std::string rule_id;
  std::string name;
  bool is_enabled = false;
  PromptExecutionMode execution_mode = PromptExecutionMode::Manual;
  PromptAppliesTo applies_to = PromptAppliesTo::Inbox;
  GatingPolicy gating_policy = GatingPolicy::Strict;
  std::optional<std::string> llm_model_ref;
  std::string prompt_text;
  PromptActionType action_type = PromptActionType::Forward;
  // Kept and written unchanged; JSON null is a value here.
  json::Value action_params;
  std::vector<std::string> guardrail_keywords;
  double match_threshold = 0.0;  // written as null when not finite
  std::optional<std::int32_t> max_actions_per_day;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;

  static constexpr std::string_view json_name = "PromptRule";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
  bool operator==(const PromptRule&) const = default;
};

// One evaluation of a rule on a mail.
struct PromptRuleRun {
  std::string run_id;
  std::string rule_id;
  std::string message_id;
  std::optional<std::string> conversation_id;
  std::string direction;  // "incoming" or "outgoing"
  std::string folder;     // "inbox" or "sent"
  std::optional<std::string> gated_reason;
  std::string evaluation_status;  // "skipped", "evaluated", "matched", "not_matched", "failed"
  std::optional<double> evaluation_confidence;
  bool llm_used = false;
  bool llm_cache_hit = false;
  std::optional<std::string> llm_model;
  std::string prompt_version;
  std::string input_digest;
  std::optional<json::Value> llm_output_json;
  std::int64_t started_at = 0;
  std::optional<std::int64_t> finished_at;
  std::optional<std::string> error_message;

  bool operator==(const PromptRuleRun&) const = default;
};

// One cached model answer of a rule.
struct PromptLlmCache {
  std::string cache_key;
  std::string rule_id;
  std::string prompt_version;
  std::string model_id;
  std::string message_id;
  std::string input_digest;
  json::Value response_json;
  std::int64_t created_at = 0;

  bool operator==(const PromptLlmCache&) const = default;
};

}  // namespace parvix::core

namespace parvix::core::json {

template <>
struct EnumTable<PromptExecutionMode> {
  static constexpr std::string_view name = "PromptExecutionMode";
  static constexpr std::array<EnumEntry<PromptExecutionMode>, 2> entries{{
      {PromptExecutionMode::Manual, "manual", "Manual"},
      {PromptExecutionMode::Automatic, "automatic", "Automatic"},
  }};
};

template <>
struct EnumTable<PromptAppliesTo> {
  static constexpr std::string_view name = "PromptAppliesTo";
  static constexpr std::array<EnumEntry<PromptAppliesTo>, 3> entries{{
      {PromptAppliesTo::Inbox, "inbox", "Inbox"},
      {PromptAppliesTo::Sent, "sent", "Sent"},
      {PromptAppliesTo::Both, "both", "Both"},
  }};
};

template <>
struct EnumTable<GatingPolicy> {
  static constexpr std::string_view name = "GatingPolicy";
  static constexpr std::array<EnumEntry<GatingPolicy>, 4> entries{{
      {GatingPolicy::Strict, "strict", "Strict"},
      {GatingPolicy::Normal, "normal", "Normal"},
      {GatingPolicy::Broad, "broad", "Broad"},
      {GatingPolicy::AlwaysForSelectedSenders, "always_for_selected_senders", "AlwaysForSelectedSenders"},
  }};
};

template <>
struct EnumTable<PromptActionType> {
  static constexpr std::string_view name = "PromptActionType";
  static constexpr std::array<EnumEntry<PromptActionType>, 8> entries{{
      {PromptActionType::Forward, "forward", "Forward"},
      {PromptActionType::DraftReply, "draft_reply", "DraftReply"},
      {PromptActionType::Delete, "delete", "Delete"},
      {PromptActionType::Move, "move", "Move"},
      {PromptActionType::Archive, "archive", "Archive"},
      {PromptActionType::CreateMeeting, "create_meeting", "CreateMeeting"},
      {PromptActionType::CreateTag, "create_tag", "CreateTag"},
      {PromptActionType::RecommendOwner, "recommend_owner", "RecommendOwner"},
  }};
};

}  // namespace parvix::core::json
