#pragma once
// Sentence embeddings computed inside the process by a small embedding model,
// with no server. The model is loaded on the first request, shared by every
// caller through one process-wide provider, and dropped again after 15 minutes
// without use. The engine that runs the model sits behind an interface; a build
// without one reports it as not available, and callers take the hashed
// embeddings instead.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/ai/provider.hpp"
#include "parvix/ai/provider_config.hpp"
#include "parvix/core/clock.hpp"

namespace parvix::ai {

inline constexpr std::string_view kDefaultEmbeddedModel = "BAAI/bge-small-en-v1.5";

// The three models the engine knows.
enum class EmbeddedModelId : std::uint8_t { BgeSmallEnV15, BgeBaseEnV15, AllMiniLmL6V2 };

struct CanonicalEmbeddedModel {
  std::string_view name;  // "BAAI/bge-small-en-v1.5"
  EmbeddedModelId id;
  std::size_t dimensions;
};

// The supported model a name stands for (trimmed, exact); any other name,
// the empty one included, is the default model.
CanonicalEmbeddedModel canonical_embedded_model(std::string_view requested);
// Whether `requested` (trimmed) is one of the six names the table accepts.
bool is_known_embedded_model_name(std::string_view requested);

// A loaded model: embeds texts into unit-length vectors, in input order.
// Safe for concurrent use.
class EmbeddingModel {
 public:
  virtual ~EmbeddingModel() = default;
  virtual std::expected<std::vector<std::vector<float>>, std::string> embed(const std::vector<std::string>& texts) = 0;
};

// What runs the models: creates one for an identifier, from the local model cache.
class EmbeddingEngine {
 public:
  virtual ~EmbeddingEngine() = default;
  // Short name, the `owned_by` of the model list.
  virtual std::string short_name() const = 0;
  virtual std::expected<std::shared_ptr<EmbeddingModel>, std::string> create_model(EmbeddedModelId id) = 0;
};

// The engine of this build: ONNX Runtime is not part of it, so every model
// creation fails with a message that says so.
std::shared_ptr<EmbeddingEngine> unavailable_embedding_engine();
// The engine new providers use; the unavailable one unless set.
std::shared_ptr<EmbeddingEngine> default_embedding_engine();
void set_default_embedding_engine(std::shared_ptr<EmbeddingEngine> engine);

class EmbeddedProvider final : public LocalProvider {
 public:
  inline static constexpr std::chrono::seconds kIdleDropAfter{900};
  inline static constexpr std::chrono::seconds kIdleCheckEvery{60};

  // Uses only the configuration's model; loads nothing.
  static AiResult<std::unique_ptr<EmbeddedProvider>> create(const LocalProviderConfig& config,
                                                            std::shared_ptr<EmbeddingEngine> engine = {},
                                                            const core::Clock& clock = core::system_clock());
  // The one process-wide provider of the default model, with its idle dropper.
  // Its model is loaded at the first call: an engine that cannot run it is
  // reported then, and that answer is kept for the engine (no later load tries).
  static AiResult<std::shared_ptr<EmbeddedProvider>> get_singleton();

  std::string name() const override { return "Embedded"; }
  AiResult<bool> health_check() override { return true; }
  AiResult<std::vector<ModelInfo>> list_models() override;
  AiResult<ChatCompletionResponse> chat_completions(ChatCompletionRequest request) override;
  AiResult<ChatStreamPtr> chat_completions_stream(ChatCompletionRequest request) override;
  AiResult<EmbeddingsResponse> embeddings(EmbeddingsRequest request) override;
  bool supports_embeddings() const override { return true; }

  const std::string& model() const { return model_; }
  bool loaded() const;
  std::uint64_t last_used_unix() const { return last_used_->load(); }

  // One check of the idle dropper: drops the model when it has not been used
  // for 900 seconds or more. True when it dropped it.
  bool drop_if_idle();
  // Starts the thread that checks every 60 seconds, for the life of the process.
  static void spawn_idle_dropper(std::shared_ptr<EmbeddedProvider> provider, core::Sleeper& sleeper);

 private:
  struct Slot {
    std::mutex mu;
    std::shared_ptr<EmbeddingModel> model;
  };

  EmbeddedProvider(CanonicalEmbeddedModel canonical, std::shared_ptr<EmbeddingEngine> engine, const core::Clock& clock)
      : model_(canonical.name),
        engine_model_(canonical.id),
        engine_(std::move(engine)),
        clock_(clock),
        slot_(std::make_shared<Slot>()),
        last_used_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

  AiResult<std::shared_ptr<EmbeddingModel>> ensure_loaded();
  std::uint64_t now() const;

  std::string model_;
  EmbeddedModelId engine_model_;
  std::shared_ptr<EmbeddingEngine> engine_;
  const core::Clock& clock_;
  std::shared_ptr<Slot> slot_;
  std::shared_ptr<std::atomic<std::uint64_t>> last_used_;
};

}  // namespace parvix::ai
