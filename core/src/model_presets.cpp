#include "parvix/core/model_presets.hpp"

#include <initializer_list>

#include "parvix/core/unicode.hpp"

namespace parvix::core::ai_presets {

namespace {

using P = AiProvider;

// A set of providers as one bit per provider.
using ProviderSet = unsigned;

constexpr ProviderSet set_of(std::initializer_list<AiProvider> ps) {
  ProviderSet s = 0;
  for (auto p : ps) s |= 1u << static_cast<unsigned>(p);
  return s;
}

struct DimRow {
  ProviderSet providers;
  std::string_view model;
  std::uint32_t dim;
};

struct PriceRow {
  ProviderSet providers;
  std::string_view model;
  float input;
  float output;
};

constexpr ProviderSet kOpenAiFamily = set_of({P::OpenAi, P::AzureOpenAi});

constexpr DimRow kDims[] = {
    {set_of({P::LlamaCpp, P::Embedded}), "BAAI/bge-small-en-v1.5", 384},
    {kOpenAiFamily, "text-embedding-3-small", 1536},
    {kOpenAiFamily, "text-embedding-3-large", 3072},
    {kOpenAiFamily, "text-embedding-ada-002", 1536},
    {set_of({P::Ollama}), "all-minilm", 384},
    {set_of({P::Ollama}), "nomic-embed-text", 768},
    {set_of({P::Ollama}), "mxbai-embed-large", 1024},
    {set_of({P::GoogleGemini}), "embedding-001", 768},
    {set_of({P::GoogleGemini}), "text-embedding-004", 768},
};

constexpr PriceRow kPrices[] = {
    {kOpenAiFamily, "gpt-5", 3.0f, 12.0f},
    {kOpenAiFamily, "gpt-5-mini", 0.5f, 2.0f},
    {kOpenAiFamily, "gpt-5-nano", 0.15f, 0.6f},
    {kOpenAiFamily, "gpt-4o", 2.5f, 10.0f},
    {kOpenAiFamily, "gpt-4o-mini", 0.15f, 0.6f},
    {set_of({P::Anthropic}), "claude-opus-4-8", 5.0f, 25.0f},
    {set_of({P::Anthropic}), "claude-opus-4-5", 15.0f, 75.0f},
    {set_of({P::Anthropic}), "claude-sonnet-4-6", 3.0f, 15.0f},
    {set_of({P::Anthropic}), "claude-sonnet-4-5", 3.0f, 15.0f},
    {set_of({P::Anthropic}), "claude-haiku-4-5", 1.0f, 5.0f},
    {set_of({P::GoogleGemini}), "gemini-3.1-pro-preview", 2.0f, 12.0f},
    {set_of({P::GoogleGemini}), "gemini-2.5-pro", 1.25f, 10.0f},
    {set_of({P::GoogleGemini}), "gemini-3.5-flash", 1.5f, 9.0f},
    {set_of({P::GoogleGemini}), "gemini-3.6-flash", 0.75f, 3.75f},
    {set_of({P::GoogleGemini}), "gemini-3.7-flash", 0.75f, 3.75f},
    {set_of({P::GoogleGemini}), "gemini-3.8-flash", 0.75f, 3.75f},
    {set_of({P::GoogleGemini}), "gemini-2.5-flash", 0.3f, 2.5f},
    {set_of({P::GoogleGemini}), "gemini-3.5-flash-lite", 0.3f, 2.5f},
    {set_of({P::GoogleGemini}), "gemini-3.1-flash-lite", 0.25f, 1.5f},
    {set_of({P::GoogleGemini}), "gemini-2.5-flash-lite", 0.1f, 0.4f},
};

bool contains(ProviderSet set, AiProvider p) { return (set >> static_cast<unsigned>(p)) & 1u; }

// A name given in a profile, trimmed; none when absent or blank.
std::optional<std::string> given_name(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  auto t = unicode::trim(*name);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::optional<std::string> to_string(std::optional<std::string_view> s) {
  if (!s) return std::nullopt;
  return std::string(*s);
}

bool is_light(AiTaskClass task) {
  switch (task) {
    case AiTaskClass::Embeddings:
    case AiTaskClass::BulkTriage:
    case AiTaskClass::BulkExtraction:
    case AiTaskClass::ActionableScreening:
    case AiTaskClass::QuickPreview:
    case AiTaskClass::ChatSignalExtraction:
      return true;
    default:
      return false;
  }
}

constexpr AiTaskClass kExpansionOrder[] = {
    AiTaskClass::Embeddings,         AiTaskClass::BulkTriage,           AiTaskClass::BulkExtraction,
    AiTaskClass::ActionableScreening, AiTaskClass::QuickPreview,        AiTaskClass::ChatSignalExtraction,
    AiTaskClass::ChatPlanning,       AiTaskClass::WorkspaceChat,        AiTaskClass::EmailDrafting,
    AiTaskClass::MeetingPrep,        AiTaskClass::TranscriptDebrief,    AiTaskClass::DealScoring,
};

}  // namespace

std::optional<std::uint32_t> default_embedding_dim_for(AiProvider provider, std::string_view model) {
  for (const auto& row : kDims)
    if (row.model == model && contains(row.providers, provider)) return row.dim;
  return std::nullopt;
}

std::optional<ModelCost> cost_for(AiProvider provider, std::string_view model) {
  for (const auto& row : kPrices)
    if (row.model == model && contains(row.providers, provider)) return ModelCost{row.input, row.output};
  return std::nullopt;
}

std::optional<std::string_view> builtin_main_cloud_model(AiProvider provider) {
  switch (provider) {
    case P::OpenAi:
    case P::AzureOpenAi:
      return "gpt-5-mini";
    case P::GoogleGemini:
      return "gemini-3.6-flash";
    case P::Anthropic:
      return "claude-sonnet-4-6";
    case P::Jorv:
      return "interactive";
    default:
      return std::nullopt;
  }
}

std::optional<std::string_view> builtin_small_cloud_model(AiProvider provider) {
  switch (provider) {
    case P::OpenAi:
    case P::AzureOpenAi:
      return "gpt-5-nano";
    case P::GoogleGemini:
      return "gemini-3.1-flash-lite";
    case P::Anthropic:
      return "claude-haiku-4-5";
    case P::Jorv:
      return "bulk";
    default:
      return std::nullopt;
  }
}

std::vector<AiTaskRouteOverride> expand_to_overrides_from_profiles(TierPreset preset,
                                                                   const std::optional<AiProviderProfile>& cloud,
                                                                   const std::optional<AiProviderProfile>& local) {
  const std::optional<std::string> local_given = local ? given_name(local->model_name) : std::nullopt;
  auto local_model = [&](AiTaskClass task) -> std::string {
    if (local_given) return *local_given;
    return std::string(task == AiTaskClass::BulkTriage ? kSmallerLocalModel : kLargerLocalModel);
  };

  std::vector<AiTaskRouteOverride> out;
  out.reserve(std::size(kExpansionOrder));

  if (!cloud || !cloud->provider) {
    for (auto task : kExpansionOrder) {
      if (preset == TierPreset::LocalPower && is_light(task))
        out.push_back({task, AiRouteTarget::Local, local_model(task)});
      else
        out.push_back({task, AiRouteTarget::Cloud, std::nullopt});
    }
    return out;
  }

  std::optional<std::string> main = given_name(cloud->model_name);
  if (!main) main = to_string(builtin_main_cloud_model(*cloud->provider));
  std::optional<std::string> small = given_name(cloud->small_model_name);
  if (!small) small = to_string(builtin_small_cloud_model(*cloud->provider));

  for (auto task : kExpansionOrder) {
    switch (preset) {
      case TierPreset::LocalPower:
        if (is_light(task))
          out.push_back({task, AiRouteTarget::Local, local_model(task)});
        else
          out.push_back({task, AiRouteTarget::Cloud, task == AiTaskClass::ChatPlanning ? small : main});
        break;
      case TierPreset::BalancedCloud:
        out.push_back({task, AiRouteTarget::Cloud, is_light(task) || task == AiTaskClass::ChatPlanning ? small : main});
        break;
      case TierPreset::MaxCloud:
        out.push_back({task, AiRouteTarget::Cloud, main});
        break;
    }
  }
  return out;
}

CatalogModel CatalogModel::priced(AiProvider provider, ModelTier tier, std::string model_id) {
  CatalogModel m{provider, tier, std::move(model_id), std::nullopt, std::nullopt};
  if (auto cost = cost_for(provider, m.model_id)) {
    m.cost_per_mtok_in = cost->first;
    m.cost_per_mtok_out = cost->second;
  }
  return m;
}

void CatalogModel::read_json(json::ObjectReader& r) {
  r.required("provider", provider).required("tier", tier).required("model_id", model_id);
  r.optional("cost_per_mtok_in", cost_per_mtok_in).optional("cost_per_mtok_out", cost_per_mtok_out);
}

void CatalogModel::write_json(json::ObjectWriter& w) const {
  w.field("provider", provider)
      .field("tier", tier)
      .field("model_id", model_id)
      .field("cost_per_mtok_in", cost_per_mtok_in)
      .field("cost_per_mtok_out", cost_per_mtok_out);
}

}  // namespace parvix::core::ai_presets
