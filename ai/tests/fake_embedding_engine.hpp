#pragma once
// An embedding engine for tests: models give each text a unit vector of the
// model's length, and every model creation and embedding call is counted.
#include <atomic>
#include <cmath>
#include <memory>

#include "parvix/ai/embedded_provider.hpp"

namespace parvix::ai::test {

class FakeEmbeddingEngine final : public EmbeddingEngine {
 public:
  std::atomic<int> creations{0};
  std::atomic<int> embed_calls{0};
  std::atomic<int> failures_left{0};  // model creations that fail first
  std::atomic<bool> wrong_count{false};

  std::string short_name() const override { return "fake-engine"; }

  std::expected<std::shared_ptr<EmbeddingModel>, std::string> create_model(EmbeddedModelId id) override {
    if (failures_left.load() > 0) {
      --failures_left;
      return std::unexpected(std::string("model files missing"));
    }
    ++creations;
    const std::size_t dims = id == EmbeddedModelId::BgeBaseEnV15 ? 768 : 384;
    return std::make_shared<Model>(this, dims);
  }

 private:
  class Model final : public EmbeddingModel {
   public:
    Model(FakeEmbeddingEngine* engine, std::size_t dims) : engine_(engine), dims_(dims) {}
    std::expected<std::vector<std::vector<float>>, std::string> embed(const std::vector<std::string>& texts) override {
      ++engine_->embed_calls;
      std::vector<std::vector<float>> out;
      for (std::size_t i = 0; i < texts.size(); ++i) {
        std::vector<float> v(dims_, 0.0f);
        v[texts[i].size() % dims_] = 1.0f;
        out.push_back(std::move(v));
      }
      if (engine_->wrong_count) out.pop_back();
      return out;
    }

   private:
    FakeEmbeddingEngine* engine_;
    std::size_t dims_;
  };
};

}  // namespace parvix::ai::test
