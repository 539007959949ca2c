// In-process sentence embeddings: model names, lazy loading, sharing and idle dropping.
#include "parvix/ai/embedded_provider.hpp"

#include <array>
#include <optional>
#include <thread>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "parvix/core/unicode.hpp"
#include "provider_support.hpp"

namespace parvix::ai {

namespace {

constexpr CanonicalEmbeddedModel kBgeSmall{"BAAI/bge-small-en-v1.5", EmbeddedModelId::BgeSmallEnV15, 384};
constexpr CanonicalEmbeddedModel kBgeBase{"BAAI/bge-base-en-v1.5", EmbeddedModelId::BgeBaseEnV15, 768};
constexpr CanonicalEmbeddedModel kMiniLm{"sentence-transformers/all-MiniLM-L6-v2", EmbeddedModelId::AllMiniLmL6V2, 384};

struct Alias {
  std::string_view name;
  const CanonicalEmbeddedModel* model;
};
constexpr std::array<Alias, 6> kAliases{{
    {"bge-small-en-v1.5", &kBgeSmall},
    {"BAAI/bge-small-en-v1.5", &kBgeSmall},
    {"bge-base-en-v1.5", &kBgeBase},
    {"BAAI/bge-base-en-v1.5", &kBgeBase},
    {"all-MiniLM-L6-v2", &kMiniLm},
    {"sentence-transformers/all-MiniLM-L6-v2", &kMiniLm},
}};

constexpr std::string_view kProviderName = "Embedded";

class UnavailableEngine final : public EmbeddingEngine {
 public:
  std::string short_name() const override { return "onnxruntime"; }
  std::expected<std::shared_ptr<EmbeddingModel>, std::string> create_model(EmbeddedModelId) override {
    return std::unexpected(std::string(
        "not available: this build has no ONNX Runtime, so the in-process embedding model cannot run "
        "(the hashed embeddings are used instead)"));
  }
};

struct EngineSlot {
  std::mutex mu;
  std::shared_ptr<EmbeddingEngine> engine;
};

EngineSlot& engine_slot() {
  static EngineSlot s;
  return s;
}

LocalAiError embedded_failure(std::string message) {
  return LocalAiError::provider(std::string(kProviderName), std::move(message));
}

}  // namespace

CanonicalEmbeddedModel canonical_embedded_model(std::string_view requested) {
  const std::string_view name = core::unicode::trim(requested);
  for (const auto& alias : kAliases)
    if (alias.name == name) return *alias.model;
  return kBgeSmall;
}

bool is_known_embedded_model_name(std::string_view requested) {
  const std::string_view name = core::unicode::trim(requested);
  for (const auto& alias : kAliases)
    if (alias.name == name) return true;
  return false;
}

std::shared_ptr<EmbeddingEngine> unavailable_embedding_engine() {
  static const auto engine = std::make_shared<UnavailableEngine>();
  return engine;
}

std::shared_ptr<EmbeddingEngine> default_embedding_engine() {
  std::lock_guard lock(engine_slot().mu);
  return engine_slot().engine ? engine_slot().engine : unavailable_embedding_engine();
}

void set_default_embedding_engine(std::shared_ptr<EmbeddingEngine> engine) {
  std::lock_guard lock(engine_slot().mu);
  engine_slot().engine = std::move(engine);
}

AiResult<std::unique_ptr<EmbeddedProvider>> EmbeddedProvider::create(const LocalProviderConfig& config,
                                                                     std::shared_ptr<EmbeddingEngine> engine,
                                                                     const core::Clock& clock) {
  const CanonicalEmbeddedModel canonical = canonical_embedded_model(config.model);
  if (!config.model.empty() && config.model != canonical.name) {
    if (is_known_embedded_model_name(config.model))
      spdlog::debug("EmbeddedProvider: normalised embedding model alias requested={} canonical={}", config.model,
                    canonical.name);
    else
      spdlog::warn(
          "EmbeddedProvider: requested embedding model is not available in this program; using the default "
          "requested={} using={}",
          config.model, canonical.name);
  }
  if (!engine) engine = default_embedding_engine();
  return std::unique_ptr<EmbeddedProvider>(new EmbeddedProvider(canonical, std::move(engine), clock));
}

AiResult<std::shared_ptr<EmbeddedProvider>> EmbeddedProvider::get_singleton() {
  // The provider and the outcome of its first load are kept for the engine that
  // made them: an engine that cannot run the model says so at the first call,
  // and later callers get that answer at once instead of a provider that fails
  // at its first request. Another default engine starts over.
  static std::mutex mu;
  static std::shared_ptr<EmbeddingEngine> made_with;
  static std::shared_ptr<EmbeddedProvider> instance;
  static std::optional<LocalAiError> failure;
  std::lock_guard lock(mu);
  auto engine = default_embedding_engine();
  if (engine == made_with) {
    if (instance) return instance;
    if (failure) return fail(*failure);
  }
  made_with = engine;
  instance.reset();
  failure.reset();
  LocalProviderConfig config;
  config.kind = LocalProviderKind::Embedded;
  config.model = std::string(kDefaultEmbeddedModel);
  std::shared_ptr<EmbeddedProvider> created = PARVIX_TRY(create(config, engine));
  if (auto loaded = created->ensure_loaded(); !loaded) {
    failure = loaded.error();
    spdlog::warn("EmbeddedProvider: the in-process embedding model is not available error={}", failure->text());
    return fail(*failure);
  }
  spawn_idle_dropper(created, core::real_sleeper());
  instance = created;
  return created;
}

void EmbeddedProvider::spawn_idle_dropper(std::shared_ptr<EmbeddedProvider> provider, core::Sleeper& sleeper) {
  // The thread shares the slot, not the provider's lifetime: a dropped
  // provider's model is released by its last holder either way.
  std::weak_ptr<EmbeddedProvider> weak = provider;
  std::thread([weak, &sleeper] {
    for (;;) {
      sleeper.sleep_for(kIdleCheckEvery);
      auto p = weak.lock();
      if (!p) return;
      p->drop_if_idle();
    }
  }).detach();
}

std::uint64_t EmbeddedProvider::now() const { return support::unix_seconds(clock_); }

bool EmbeddedProvider::loaded() const {
  std::lock_guard lock(slot_->mu);
  return static_cast<bool>(slot_->model);
}

bool EmbeddedProvider::drop_if_idle() {
  const auto idle_after = static_cast<std::uint64_t>(kIdleDropAfter.count());
  const std::uint64_t last = last_used_->load();
  if (last == 0 || now() < last + idle_after) return false;
  std::lock_guard lock(slot_->mu);
  const std::uint64_t again = last_used_->load();
  const std::uint64_t t = now();
  if (!slot_->model || again == 0 || t < again + idle_after) return false;
  slot_->model.reset();
  last_used_->store(0);
  spdlog::info(
      "EmbeddedProvider: dropped the idle embedding model to reclaim memory; it is reloaded on the next request "
      "model={} idle_secs={}",
      model_, t - again);
  return true;
}

AiResult<std::shared_ptr<EmbeddingModel>> EmbeddedProvider::ensure_loaded() {
  {
    std::lock_guard lock(slot_->mu);
    if (slot_->model) {
      last_used_->store(now());
      return slot_->model;
    }
  }
  // Loading takes long and happens outside the lock; a concurrent load may win.
  std::expected<std::shared_ptr<EmbeddingModel>, std::string> created;
  try {
    created = engine_->create_model(engine_model_);
  } catch (const std::exception& e) {
    return fail(embedded_failure(fmt::format("Task join error during model load: {}", e.what())));
  }
  if (!created || !*created)
    return fail(embedded_failure(fmt::format("Failed to initialise the embedding engine: {}",
                                             created ? std::string("no model") : created.error())));
  std::lock_guard lock(slot_->mu);
  last_used_->store(now());
  if (slot_->model) return slot_->model;
  slot_->model = std::move(*created);
  spdlog::info("EmbeddedProvider: loaded the embedding model into its slot model={}", model_);
  return slot_->model;
}

AiResult<std::vector<ModelInfo>> EmbeddedProvider::list_models() {
  return std::vector<ModelInfo>{ModelInfo{model_, "model", engine_->short_name(), std::nullopt}};
}

AiResult<ChatCompletionResponse> EmbeddedProvider::chat_completions(ChatCompletionRequest) {
  return fail(embedded_failure("Chat completions not supported by embedded provider"));
}

AiResult<ChatStreamPtr> EmbeddedProvider::chat_completions_stream(ChatCompletionRequest) {
  return fail(embedded_failure("Chat completions not supported by embedded provider"));
}

AiResult<EmbeddingsResponse> EmbeddedProvider::embeddings(EmbeddingsRequest request) {
  std::vector<std::string> texts;
  if (auto* one = std::get_if<std::string>(&request.input)) texts.push_back(std::move(*one));
  else texts = std::move(std::get<std::vector<std::string>>(request.input));

  auto model = PARVIX_TRY(ensure_loaded());
  std::expected<std::vector<std::vector<float>>, std::string> vectors;
  try {
    vectors = model->embed(texts);
  } catch (const std::exception& e) {
    return fail(embedded_failure(fmt::format("Task join error: {}", e.what())));
  }
  if (!vectors) return fail(embedded_failure(fmt::format("Embedding engine error: {}", vectors.error())));
  // The engine owes one vector per text; anything else would mislabel vectors.
  if (vectors->size() != texts.size())
    return fail(embedded_failure(fmt::format("Embedding engine error: {} vectors for {} texts", vectors->size(),
                                             texts.size())));

  EmbeddingsResponse out;
  out.object = "list";
  out.model = model_;
  for (std::uint32_t i = 0; i < vectors->size(); ++i)
    out.data.push_back({"embedding", i, std::move((*vectors)[i])});
  return out;
}

}  // namespace parvix::ai
