#pragma once
// A migrated store, a temporary HOME whose ai_config.json points the knowledge
// base at the fake model server, and a hash-encoder embedder behind that server
// that can fail a chosen call or answer a short or wrong-length batch.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "parvix/pipelines/kb_indexer.hpp"
#include "parvix/pipelines/local_dense.hpp"
#include "parvix/store/repo_settings.hpp"
#include "parvix/testing/fake_openai_server.hpp"
#include "parvix/testing/scoped_env.hpp"
#include "parvix/testing/secret_store.hpp"
#include "parvix/testing/store_fixture.hpp"

namespace parvix::pipelines::test {

class KbTest : public parvix::testing::StoreTestBase {
 protected:
  // Faults of the fake embedder, counted over embedding calls other than the
  // one-text dimension probe (1-based; 0 is none).
  struct Faults {
    int fail_call = 0;        // answered 500
    int short_call = 0;       // one vector fewer than texts
    int wrong_len_call = 0;   // the third vector one slot short
  };

  void SetUp() override {
    StoreTestBase::SetUp();
    server_.embed_with([this](const std::string& model, const std::vector<std::string>& inputs)
                           -> std::optional<std::vector<std::vector<float>>> {
      const std::size_t dim = model.rfind("hash-", 0) == 0 ? std::stoul(model.substr(5)) : 384;
      std::vector<std::vector<float>> out;
      for (const auto& text : inputs) out.push_back(local_dense::embed_text(text, dim));
      if (inputs.size() == 1 && inputs[0] == ".") return out;
      const int call = ++calls_;
      if (call == faults_.fail_call) return std::nullopt;
      if (call == faults_.short_call && !out.empty()) out.pop_back();
      if (call == faults_.wrong_len_call && out.size() >= 3) out[2].pop_back();
      return out;
    });
  }

  // Knowledge-base embeddings from the fake server through a local
  // OpenAI-compatible profile with this model ("hash-<dim>").
  void use_local_model(const std::string& model) {
    home_.write_app_file("ai_config.json", R"({"embeddings_source":"local","local_provider":{"provider":"amd_lemonade",)"
                                           R"("base_url":")" + server_.base_url() +
                                               R"(","embeddings_model":")" + model + R"("}})");
  }

  std::filesystem::path write(const std::string& relative, const std::string& content) {
    return folder_.write(relative, content);
  }
  std::string folder() const { return folder_.path().string(); }

  kb::Indexer indexer() const { return kb::Indexer(store(), kb::resolve_kb_embedder(store())); }
  kb::IndexReport run(const std::vector<std::string>& folders, std::string_view source = kb::kSourceUser) {
    auto report = indexer().index_folders_inner(folders, {}, {}, source);
    EXPECT_TRUE(report) << report.error().text();
    return report.value_or(kb::IndexReport{});
  }

  core::OnboardingSettings settings() {
    auto s = store::get_settings(store());
    if (!s) throw std::runtime_error(s.error().text());
    return *s;
  }

  parvix::testing::ScopedHome home_;
  parvix::testing::ScopedSecretStore secrets_;  // the settings' API key lives there
  parvix::testing::TempDir folder_{"parvix-kb"};
  parvix::testing::FakeOpenAiServer server_;
  Faults faults_;
  std::atomic<int> calls_{0};
};

}  // namespace parvix::pipelines::test
