// run-pipeline with the rules-first pipeline: the real program on a real database.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "parvix/store/repo_attachments.hpp"
#include "parvix/store/validated_store.hpp"
#include "parvix/testing/fake_openai_server.hpp"
#include "parvix/testing/scoped_env.hpp"

namespace parvix::daemon {
namespace {

std::string run_daemon(const testing::TempDir& dir, const std::string& args) {
  std::string cmd = "cd '" + dir.path().string() + "' && " + PARVIX_DAEMON_BIN + " " + args + " 2>/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  std::array<char, 4096> buf{};
  while (auto n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  ::pclose(p);
  return out;
}

void store_mails(const testing::TempDir& dir, int n) {
  auto store = store::ValidatedStore::connect(dir / "parvix.db");
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->migrate());
  for (int i = 0; i < n; ++i) {
    core::Artifact a{"gmail", "email", "m" + std::to_string(i), "Note " + std::to_string(i),
                     std::string("Lunch was nice"), "a@x.io", "b@y.io", {}, {}, 100 + i, 1};
    ASSERT_TRUE(store::upsert_artifact_by_external_id(*store, a));
  }
  store->pool()->close();
}

TEST(RunPipeline, RulesFirstOverTheNewestBatch) {
  testing::ScopedHome home;
  testing::TempDir dir;
  store_mails(dir, 25);
  auto out = run_daemon(dir, "run-pipeline --pipeline rules_first --batch-size 10");
  EXPECT_NE(out.find("Pipeline: Starting 'rules_first' pipeline...\n  Max Emails: 10\n  Dry Run: false\n"
                     "  Allow LLM: false\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Pipeline: Run complete\n  Run ID: "), std::string::npos) << out;
  EXPECT_NE(out.find("  Mode: local_nlp\n  Emails processed: 10\n  DB writes: 0\n  LLM calls: 0\n  Cache hits: 10\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Warnings:"), std::string::npos);
}

TEST(RunPipeline, AllowLlmCallsTheConfiguredModelWithinTheBatch) {
  testing::ScopedHome home;
  testing::FakeOpenAiServer server;
  server.chat_reply(200, testing::FakeOpenAiServer::chat_answer("urgency: low, sentiment: neutral"));
  home.write_app_file("ai_config.json", R"({"provider":"llama_cpp","model_name":"fake-model","base_url":"http://127.0.0.1:)" +
                                            std::to_string(server.http().port()) + "\"}");
  testing::TempDir dir;
  store_mails(dir, 5);
  auto out = run_daemon(dir, "run-pipeline --pipeline p1 --batch-size 2 --allow-llm --dry-run");
  EXPECT_NE(out.find("  Mode: llm_selective\n  Emails processed: 2\n  DB writes: 0\n  LLM calls: 2\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("  Warnings:\n    - Dry run mode - no changes persisted\n"), std::string::npos) << out;
  EXPECT_EQ(server.requests().size(), 2u);
}

}  // namespace
}  // namespace parvix::daemon
