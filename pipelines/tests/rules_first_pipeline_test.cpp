// The rules-first pipeline over stored mail, with the fake model server.
#include "parvix/pipelines/rules_first_pipeline.hpp"

#include <gtest/gtest.h>

#include "parvix/store/repo_attachments.hpp"
#include "parvix/testing/fake_clock.hpp"
#include "parvix/testing/fake_openai_server.hpp"
#include "parvix/testing/store_fixture.hpp"

namespace parvix::pipelines {
namespace {

TEST(RulesFirstGate, AnswersAndSignals) {
  auto s = parse_llm_response("Urgency: HIGH, sentiment Negative (maybe medium)");
  EXPECT_EQ(s.urgency, "high");
  EXPECT_EQ(s.sentiment, "concerned");
  EXPECT_DOUBLE_EQ(s.overall_confidence, 0.8);
  s = parse_llm_response("");
  EXPECT_EQ(s.urgency, "low");
  EXPECT_EQ(s.sentiment, "neutral");

  auto engine = SignalEngine::with_schema(store::types::settings::SignalSchema::default_v1());
  content::EmailContent c;
  c.subject = "Quick question?";
  EXPECT_EQ(engine.classify(c).signals.category, "request");
  c.subject = "a? b? c?";
  EXPECT_EQ(engine.classify(c).signals.category, "question");

  LlmGateway gate;
  RunOpts opts;
  opts.allow_llm = true;
  opts.max_llm_calls = 1;
  SignalResult r;
  r.confidence = 0.6;
  EXPECT_FALSE(gate.should_invoke(opts, r, true, true, true, false));
  r.confidence = 0.5;
  EXPECT_TRUE(gate.should_invoke(opts, r, true, true, true, false));
  gate.count_call();
  EXPECT_FALSE(gate.should_invoke(opts, r, true, true, true, false));
}

class RulesFirst : public testing::StoreTestBase {
 protected:
  void SetUp() override {
    StoreTestBase::SetUp();
    for (int i = 0; i < 5; ++i) {
      core::Artifact a{"gmail", "email", "m" + std::to_string(i), "Note " + std::to_string(i),
                       std::string("Lunch was nice " + std::to_string(i)), "a@x.io", "b@y.io", {}, {}, 100 + i, 1};
      ASSERT_TRUE(store::upsert_artifact_by_external_id(store(), a));
    }
    server.require_bearer("sk-test");
    server.chat_reply(200, testing::FakeOpenAiServer::chat_answer("urgency: high, sentiment: positive"));
  }
  RunOpts opts(bool llm) {
    RunOpts o;
    o.allow_llm = llm;
    o.max_llm_calls = 2;
    o.max_emails = 10;
    o.provider_kind = ai::LocalProviderKind::OpenAi;
    o.model_id = "fake-model";
    o.base_url = server.base_url();
    o.provider_api_key = "sk-test";
    return o;
  }
  PipelineResult<RunResult> run(const RunOpts& o, std::uint32_t n = 50) {
    P1RulesFirstPipeline p(sleeper);
    return p.run(PipelineCtx{std::nullopt, store()}, RunScope{RunScope::LastN{n}}, o);
  }
  testing::FakeOpenAiServer server;
  testing::RecordingSleeper sleeper;
};

TEST_F(RulesFirst, BudgetOfModelCallsAndTheModelsAnswerIsKept) {
  auto r = run(opts(true));
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->mode, "llm_selective");
  EXPECT_EQ(r->counts, (RunCounts{5, 0, 2, 3}));
  EXPECT_EQ(server.requests().size(), 2u) << "the API key reaches the server, which refuses requests without it";
  ASSERT_EQ(r->output_preview.size(), 5u);
  EXPECT_EQ(r->output_preview[0]["subject"], "Note 4") << "newest first";
  EXPECT_EQ(r->output_preview[0]["classified_by"], "llm");
  EXPECT_EQ(r->output_preview[0]["urgency"], "high");
  EXPECT_EQ(r->output_preview[4]["classified_by"], "rules");
  EXPECT_TRUE(r->warnings.empty());
}

TEST_F(RulesFirst, ModesCountNoWritesAndOnlyLastNIsServed) {
  auto o = opts(false);
  o.p1_mode = P1Mode::Full;
  auto r = run(o, 3);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->mode, "local_nlp");
  EXPECT_EQ(r->counts, (RunCounts{3, 0, 0, 3})) << "nothing is written, so nothing is counted";
  EXPECT_TRUE(r->output_preview.empty());
  o.dry_run = true;
  r = run(o);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->warnings, std::vector<std::string>{"Dry run mode - no changes persisted"});
  P1RulesFirstPipeline p(sleeper);
  auto other = p.run(PipelineCtx{std::nullopt, store()}, RunScope{RunScope::Unprocessed{5}}, opts(false));
  ASSERT_TRUE(other);
  EXPECT_EQ(other->counts.emails_processed, 0u);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(RulesFirst, FailingModelIsRetriedThenRulesStand) {
  server.chat_reply(500, R"({"error":{"message":"boom"}})");
  auto o = opts(true);
  o.max_llm_calls = 1;
  o.max_retries = 2;
  auto r = run(o);
  ASSERT_TRUE(r);
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_EQ(sleeper.waits(), (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(200),
                                                                     std::chrono::milliseconds(400)}));
  EXPECT_EQ(r->counts.llm_calls, 1u);
  EXPECT_EQ(r->output_preview[0]["classified_by"], "rules");
}

}  // namespace
}  // namespace parvix::pipelines
