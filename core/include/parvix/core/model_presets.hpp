#pragma once
// Built-in model knowledge for the AI setup: the expansion of a tier preset into
// per-task routes, the default vector size of known embedding models, and the
// prices of known cloud models. Model names are compared exactly.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parvix/core/ai_config.hpp"
#include "parvix/core/ai_routing.hpp"
#include "parvix/core/json.hpp"

namespace parvix::core::ai_presets {

inline constexpr std::string_view kLargerLocalModel = "gemma-4-12b-q4";
inline constexpr std::string_view kSmallerLocalModel = "gemma-4-e4b-q4";

// Price per million input tokens and per million output tokens.
using ModelCost = std::pair<float, float>;

// Default vector dimension of a known embedding model; none for any other pair.
std::optional<std::uint32_t> default_embedding_dim_for(AiProvider provider, std::string_view model);

// Price of a known cloud model; none for any other pair.
std::optional<ModelCost> cost_for(AiProvider provider, std::string_view model);

// The built-in main and small chat models of a cloud provider; none for the
// local back ends.
std::optional<std::string_view> builtin_main_cloud_model(AiProvider provider);
std::optional<std::string_view> builtin_small_cloud_model(AiProvider provider);

// One route per task class (every class but "deal_brief"), in a fixed order.
std::vector<AiTaskRouteOverride> expand_to_overrides_from_profiles(TierPreset preset,
                                                                   const std::optional<AiProviderProfile>& cloud,
                                                                   const std::optional<AiProviderProfile>& local);

// Size class of a model within its provider.
enum class ModelTier : std::uint8_t { Small, Medium, Large };

// A priced cloud model as the preset catalog lists it.
struct CatalogModel {
  AiProvider provider{};
  ModelTier tier{};
  std::string model_id;
  std::optional<float> cost_per_mtok_in;
  std::optional<float> cost_per_mtok_out;

  // The entry with its prices taken from the price table.
  static CatalogModel priced(AiProvider provider, ModelTier tier, std::string model_id);

  static constexpr std::string_view json_name = "CatalogModel";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
  bool operator==(const CatalogModel&) const = default;
};

}  // namespace parvix::core::ai_presets

namespace parvix::core::json {

template <>
struct EnumTable<ai_presets::ModelTier> {
  static constexpr std::string_view name = "ModelTier";
  static constexpr std::array<EnumEntry<ai_presets::ModelTier>, 3> entries{{
      {ai_presets::ModelTier::Small, "small", "Small"},
      {ai_presets::ModelTier::Medium, "medium", "Medium"},
      {ai_presets::ModelTier::Large, "large", "Large"},
  }};
};

}  // namespace parvix::core::json
