#pragma once
// The project-identification settings record: switches, thresholds, tray-prompt
// limits and the seven signal weights that tune how mail is matched to
// projects. Stored as one JSON text under "project_identify_settings" and
// exchanged whole with the window.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "parvix/core/json.hpp"

namespace parvix::core {

// The settings key of the stored record.
inline constexpr std::string_view kProjectIdentifySettingsKey = "project_identify_settings";

// The weight preset a record was derived from.
enum class IndustryPreset : std::uint8_t { Sales, Legal, General, Custom };

// The preset for a business-type text: trimmed and compared without regard to
// case, "sales" gives Sales, "legal" gives Legal, anything else General.
IndustryPreset industry_preset_from_business_type(std::string_view business_type);

// One identification signal's switch and weight.
struct SignalConfig {
  bool enabled = true;
  double weight = 0.0;

  static constexpr std::string_view json_name = "SignalConfig";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
  bool operator==(const SignalConfig&) const = default;
};

// The seven signals, in their fixed order. The initialisers are the defaults.
struct SignalConfigs {
  SignalConfig subject_match{true, 0.2};
  SignalConfig body_match{true, 0.15};
  SignalConfig thread_inheritance{true, 0.25};
  SignalConfig participant_member{true, 0.15};
  SignalConfig external_company_match{true, 0.15};
  SignalConfig keyword_overlap{true, 0.1};
  SignalConfig semantic_alignment{true, 0.1};

  static constexpr std::string_view json_name = "SignalConfigs";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
  bool operator==(const SignalConfigs&) const = default;
};

// The member initialisers give the default record; an absent optional key takes
// the same value.
struct ProjectIdentifySettings {
  bool enable_in_daemon = true;                   // required in JSON
  double auto_assign_threshold = 0.9;             // required in JSON
  IndustryPreset preset = IndustryPreset::General;  // required in JSON
  SignalConfigs signals;                          // required in JSON
  bool enable_semantic_matching = true;           // required in JSON
  bool enable_tray_prompts = false;
  std::int32_t prompt_daily_cap = 5;
  std::int32_t reprompt_suppression_days = 7;
  double similarity_threshold = 0.85;
  std::int32_t similarity_lookback_days = 30;
  std::int32_t prompt_timeout_seconds = 30;
  double llm_fallback_threshold = 0.5;
  bool enable_llm_fallback = false;
  double suggest_threshold = 0.7;
  double auto_apply_margin = 0.15;
  std::int64_t cold_start_days = 10;

  static ProjectIdentifySettings defaults() { return {}; }

  // Replaces values that still equal earlier built-in defaults by the current
  // ones (floats compared within 1e-9); any other record is returned unchanged.
  ProjectIdentifySettings upgraded_from_legacy_defaults() const;

  static constexpr std::string_view json_name = "ProjectIdentifySettings";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
  bool operator==(const ProjectIdentifySettings&) const = default;
};

// Diagnostic texts: the type name and the fields with their values, in order.
std::string debug_text(const SignalConfig& config);
std::string debug_text(const SignalConfigs& configs);

}  // namespace parvix::core

namespace parvix::core::json {

template <>
struct EnumTable<IndustryPreset> {
  static constexpr std::string_view name = "IndustryPreset";
  static constexpr std::array<EnumEntry<IndustryPreset>, 4> entries{{
      {IndustryPreset::Sales, "sales", "Sales"},
      {IndustryPreset::Legal, "legal", "Legal"},
      {IndustryPreset::General, "general", "General"},
      {IndustryPreset::Custom, "custom", "Custom"},
  }};
};

}  // namespace parvix::core::json
