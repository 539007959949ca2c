// The chat answer loop and the follow-up rewrite against the fake model
// servers: search rounds over a seeded project, the closed note, the
// fallbacks, the deep-context prefix, a streamed answer read as it arrives.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "chat_retrieval_fixture.hpp"
#include "parvix/ai/llm_gateway_builder.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/pipelines/chat_answer_generate.hpp"
#include "parvix/pipelines/chat_answer_rewrite.hpp"
#include "parvix/pipelines/chat_answer_stream.hpp"
#include "parvix/testing/fake_anthropic_server.hpp"
#include "parvix/testing/fake_openai_server.hpp"
#include "parvix/testing/log_capture.hpp"
#include "parvix/testing/scoped_env.hpp"

namespace parvix::pipelines::chat::answer {
namespace {

using Json = nlohmann::json;
using retrieval::types::ChatScope;
using retrieval::types::ChatScopeKind;
using testing::FakeAnthropicServer;
using testing::FakeOpenAiServer;
using testing::ScriptedAnswer;

constexpr std::string_view kOpenNoteTail =
    "Never invent chunk contents \xE2\x80\x94 if searches come back empty, answer from what you have.";
constexpr std::string_view kClosedNote =
    "CORPUS SEARCH: closed. You must answer now from the provided context \xE2\x80\x94 do not return search_queries.";

ChatChunk given(std::string id, std::string text) {
  return ChatChunk{.chunk_id = std::move(id), .source_type = "email", .source_id = "0", .text = std::move(text),
                   .display_source = "Mail", .created_at = 100};
}

std::string message_of(const testing::RecordedRequest& r, std::string_view role) {
  const Json body = Json::parse(r.body);
  for (const auto& m : body["messages"])
    if (m["role"].get<std::string>() == role) return m["content"].get<std::string>();
  return {};
}

class ChatAnswerLoop : public test::ChatRetrievalStoreTest {
 protected:
  void SetUp() override {
    ChatRetrievalStoreTest::SetUp();
    env_.set("PARVIX_CHAT_DEEP_CONTEXT", "1").set("PARVIX_CHAT_AGENTIC_SEARCH", "1");
    env_.unset("PARVIX_CHAT_SEARCH_TOKENS").unset("PARVIX_CHAT_STREAMING");
    add_project(10, "Acme renewal");
    seed(1, "Pricing proposal", "The pricing for Acme is 40 dollars per seat with volume pricing tiers.");
    seed(2, "Renewal timeline", "The renewal contract closes in March after legal review of the renewal.");
    seed(3, "Budget approval", "Finance confirmed the budget approval for the expansion budget.");
    request_.question = "What did we offer?";
    request_.chunks = {given("given-1", "Kickoff call notes."), given("given-2", "Intro mail.")};
    request_.settings.max_retries = 0;
  }
  void seed(std::int64_t id, std::string subject, std::string body) {
    add_mail(id, 1000 + id, "buyer@acme.com", subject, body);
    tag(id, 10);
  }
  void with_search() { request_.search_context = SearchContext{&store(), ChatScope{.scope_kind = ChatScopeKind::Project, .project_id = 10}}; }

  ai::llm::RoutedGateway openai_gateway() {
    core::AiProviderConfig c;
    c.routing_mode = core::AiRoutingMode::CloudOnly;
    c.cloud_provider = profile(core::AiProvider::OpenAi, "gpt-4o", openai_.base_url());
    return ai::llm::build_gateway_for_task_with_provenance(c, core::AiTaskClass::WorkspaceChat, "workspace_chat", 100,
                                                           "sk-test", store(), std::nullopt, {&clock_, &sleeper_});
  }
  static core::AiProviderProfile profile(core::AiProvider p, std::string model, std::string base) {
    core::AiProviderProfile out;
    out.provider = p;
    out.model_name = std::move(model);
    out.base_url = std::move(base);
    return out;
  }
  void script(const std::vector<std::string>& replies) {
    for (const auto& r : replies) openai_.scripted().push(ScriptedAnswer{200, FakeOpenAiServer::chat_answer(r)});
  }
  ChatAnswerResult run() {
    auto r = generate_answer(request_, openai_gateway(), std::nullopt);
    EXPECT_TRUE(r) << (r ? "" : r.error().text());
    return r ? *r : ChatAnswerResult{};
  }
  std::vector<std::string> cached_versions() {
    std::vector<std::string> out;
    auto conn = store().acquire();
    auto st = (*conn)->prepare("SELECT prompt_version FROM llm_cache WHERE task_type = 'selection_chat_answer_v1'");
    (void)st->for_each([&](const store::Row& r) { out.push_back(*r.get<std::string>(0)); });
    return out;
  }

  testing::ScopedEnv env_;
  testing::RecordingSleeper sleeper_{&clock_};
  FakeOpenAiServer openai_;
  AnswerRequest request_;
};

TEST_F(ChatAnswerLoop, SearchRoundAddsAChunkTheAnswerCites) {
  with_search();
  script({R"({"search_queries": ["pricing"]})",
          R"({"answer": "We offered 40 dollars per seat [3].", "citations": [{"marker": 3, "chunk_id": "email-1"}]})"});
  const auto result = run();
  const auto requests = openai_.requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string first_system = message_of(requests[0], "system");
  EXPECT_TRUE(first_system.ends_with("You may request searches 2 more time(s). " + std::string(kOpenNoteTail)));
  EXPECT_NE(first_system.find(R"({"search_queries": ["<short keyword query>"]} (1-3 queries))"), std::string::npos);
  EXPECT_NE(message_of(requests[1], "system").find("You may request searches 1 more time(s)."), std::string::npos);

  const std::string second_user = message_of(requests[1], "user");
  const auto results_at = second_user.find("SEARCH RESULTS for \"pricing\":\nChunk 3:\nchunk_id: email-1\n");
  const auto question_at = second_user.rfind("QUESTION:");
  ASSERT_NE(results_at, std::string::npos) << second_user;
  ASSERT_NE(question_at, std::string::npos);
  EXPECT_LT(results_at, question_at);
  EXPECT_EQ(result.cited_chunk_ids, std::vector<std::string>{"email-1"});
  ASSERT_FALSE(result.search_chunks.empty());
  EXPECT_EQ(result.search_chunks[0].chunk_id, "email-1");
  EXPECT_EQ(cached_versions(), (std::vector<std::string>{"v2:general", "v2:general"}));
}

TEST_F(ChatAnswerLoop, RepeatedSearchRequestsEndInTheFallback) {
  // More mail than one round's six hits, so the second round finds new ones.
  for (std::int64_t id = 4; id <= 12; ++id) seed(id, "Renewal note " + std::to_string(id), "Renewal detail number " + std::to_string(id));
  with_search();
  testing::LogCapture logs;
  script({R"({"search_queries": ["pricing"]})", R"({"search_queries": ["renewal"]})",
          R"({"search_queries": ["budget"]})", R"({"search_queries": ["expansion"]})"});
  // The re-ask repeats the third call's prompt word for word; with the response
  // cache on, the gateway would answer it from the cache instead of the server.
  auto gw = openai_gateway();
  gw.gateway->bypass_cache = true;
  auto answered = generate_answer(request_, gw, std::nullopt);
  ASSERT_TRUE(answered) << answered.error().text();
  const auto& result = *answered;
  const auto requests = openai_.requests();
  ASSERT_EQ(requests.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_EQ(message_of(requests[i], "system").ends_with(kClosedNote), i >= 2) << i;
  EXPECT_TRUE(result.answer.starts_with("The model kept requesting searches instead of answering."));
  EXPECT_TRUE(logs.contains("Model kept returning search requests where an answer was required"));
  EXPECT_GE(result.search_chunks.size(), 2u);  // both rounds added hits
  EXPECT_EQ(result.search_chunks[0].chunk_id, "email-1");
}

TEST_F(ChatAnswerLoop, ARoundOfRepeatedQueriesClosesTheSearch) {
  with_search();
  script({R"({"search_queries": ["pricing"]})", R"({"search_queries": ["PRICING"]})",
          R"({"search_queries": ["budget"]})"});
  const auto result = run();
  const auto requests = openai_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_FALSE(message_of(requests[1], "system").ends_with(kClosedNote));
  EXPECT_TRUE(message_of(requests[2], "system").ends_with(kClosedNote));
  // The repeat adds nothing to the prompt: one header for the first query only.
  const std::string third_user = message_of(requests[2], "user");
  EXPECT_EQ(third_user.find("SEARCH RESULTS for \"PRICING\""), std::string::npos);
  EXPECT_TRUE(result.answer.starts_with("The model kept requesting searches instead of answering."));
}

TEST_F(ChatAnswerLoop, WithoutSearchContextOneCallAndFallbacks) {
  testing::LogCapture logs;
  script({R"({"answer": "Kickoff happened [1].", "citations": [{"marker": 1, "chunk_id": "given-1"}]})", ""});
  const auto answered = run();
  EXPECT_EQ(answered.cited_chunk_ids, std::vector<std::string>{"given-1"});
  EXPECT_TRUE(answered.search_chunks.empty());
  auto requests = openai_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(message_of(requests[0], "system").find("CORPUS SEARCH"), std::string::npos);

  request_.question = "Anything else?";  // a new prompt, not the cached one
  const auto empty = run();
  EXPECT_TRUE(empty.answer.starts_with("The model returned output in an unsupported format."));
  EXPECT_TRUE(logs.contains(spdlog::level::warn, "LLM response could not be parsed as JSON"));
  EXPECT_TRUE(logs.contains("raw_len=0 raw_snippet="));
  EXPECT_EQ(openai_.requests().size(), 2u);

  request_.question = "And now?";
  openai_.scripted().push_times(3, ScriptedAnswer::server_error(500, R"({"error":{"message":"boom"}})"));
  auto failed = generate_answer(request_, openai_gateway(), std::nullopt);
  EXPECT_FALSE(failed);
}

TEST_F(ChatAnswerLoop, DeepSplitSendsTheCorpusAsStablePrefix) {
  request_.chunks.push_back(given("given-3", "Follow-up mail."));
  request_.deep_split = 2;
  request_.industry = core::IndustryProfile::Legal;
  request_.project_subtype = "transactional";
  request_.single_item = true;
  script({R"({"answer": "Done [3].", "citations": [{"marker": 3, "chunk_id": "given-3"}]})"});
  const auto result = run();
  EXPECT_EQ(result.cited_chunk_ids, std::vector<std::string>{"given-3"});
  const auto deep = build_prompt_deep(request_.question, {request_.chunks[0], request_.chunks[1]}, {request_.chunks[2]},
                                      {}, {}, {});
  ASSERT_EQ(openai_.requests().size(), 1u);
  // Sent once: the corpus block (trimmed by the client), a line feed, the question block.
  EXPECT_EQ(message_of(openai_.requests()[0], "user"),
            std::string(core::unicode::trim(deep.corpus_block)) + "\n" + deep.question_block);
  EXPECT_EQ(cached_versions(), std::vector<std::string>{"v2:legal:transactional:one"});
  EXPECT_EQ(chat_prompt_version(core::IndustryProfile::FamilyOffice, std::string(), false), "v2:family_office");
}

TEST_F(ChatAnswerLoop, SearchStaysInsideTheScope) {
  add_project(20, "Other deal");
  add_mail(9, 2000, "x@other.com", "Pricing elsewhere", "Other pricing pricing pricing.");
  tag(9, 20);
  SearchContext ctx{&store(), ChatScope{.scope_kind = ChatScopeKind::Project, .project_id = 10}};
  auto hits = search_corpus_lexical(ctx, "pricing", 6, 100000);
  ASSERT_TRUE(hits) << hits.error().text();
  ASSERT_FALSE(hits->empty());
  for (const auto& h : *hits) EXPECT_NE(h.chunk_id, "email-9");
  EXPECT_EQ(hits->front().chunk_id, "email-1");
  // The first hit is taken even past the cap; no further one then.
  auto capped = search_corpus_lexical(ctx, "pricing renewal budget", 6, 1);
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->size(), 1u);
}

TEST_F(ChatAnswerLoop, StreamedAnswerReadAsItArrives) {
  FakeAnthropicServer anthropic;
  const std::vector<std::string> pieces = {R"({"ans)", R"(wer": "Deal is on track \u2014 renewal )",
                                           R"(in March [1].", "citations": [1], "content_)",
                                           R"(blocks": [{"type": "text", "body": "On track"}]})"};
  anthropic.stream_events(FakeAnthropicServer::text_stream(pieces, 10, 5));
  core::AiProviderConfig c;
  c.routing_mode = core::AiRoutingMode::CloudOnly;
  c.cloud_provider = profile(core::AiProvider::Anthropic, "claude-fake", anthropic.base_url());
  auto gw = ai::llm::build_gateway_for_task_with_provenance(c, core::AiTaskClass::WorkspaceChat, "workspace_chat", 100,
                                                            "sk-ant-test", store(), std::nullopt, {&clock_, &sleeper_});
  auto [sink, receiver] = ai::llm::stream_channel();
  auto result = generate_answer(request_, gw, sink);
  ASSERT_TRUE(result) << result.error().text();
  EXPECT_TRUE(result->answer.starts_with("Deal is on track \xE2\x80\x94 renewal in March"));

  std::optional<AnswerStreamParser> parser;
  std::string text;
  std::vector<std::string> blocks;
  int starts = 0;
  for (auto& event : receiver.drain()) {
    if (event.kind == ai::llm::LlmStreamEvent::Kind::Reset) {
      parser.emplace();
      text.clear();
      ++starts;
      continue;
    }
    ASSERT_TRUE(parser);
    for (auto& u : parser->push(event.text)) {
      if (auto* t = std::get_if<AnswerStreamUpdate::Text>(&u.value)) text += t->text;
      else blocks.push_back(core::json::dump_compact(std::get<AnswerStreamUpdate::Block>(u.value).block));
    }
  }
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(text, "Deal is on track \xE2\x80\x94 renewal in March [1].");
  EXPECT_EQ(blocks, std::vector<std::string>{R"({"type":"text","body":"On track"})"});

  // An answer run without a sink streams nothing into a sink the thread still holds.
  auto [stale, stale_receiver] = ai::llm::stream_channel();
  ai::llm::ScopedStreamSink installed(stale);
  request_.question = "Another question?";
  ASSERT_TRUE(generate_answer(request_, gw, std::nullopt));
  EXPECT_EQ(anthropic.requests().size(), 2u);
  EXPECT_TRUE(stale_receiver.drain().empty());
}

// ---- the follow-up rewrite

class QueryRewrite : public ChatAnswerLoop {
 protected:
  std::vector<ChatHistoryMessage> history(std::size_t n) {
    std::vector<ChatHistoryMessage> out;
    for (std::size_t i = 1; i <= n; ++i)
      out.push_back({i % 2 ? "user" : "assistant", "message " + std::to_string(i) + " about Acme"});
    return out;
  }
};

TEST_F(QueryRewrite, OnlyShortVagueFollowUpsWithHistoryCallTheModel) {
  struct Case {
    std::string question;
    std::size_t history;
    bool calls;
  } cases[] = {
      {"What about them?", 2, true},
      {"What about them?", 0, false},
      {"it closed?", 2, false},
      {"is it closed?", 2, true},
      {"and the pricing?", 2, true},
      {"Why did the renewal slip", 2, true},
      {"Tell me if they signed the Acme renewal contract with the new pricing terms this quarter or later", 2, false},
      {"   ", 2, false},
      {"What is the Acme renewal status?", 2, false},
  };
  for (const auto& c : cases) {
    const auto before = openai_.requests().size();
    if (c.calls) script({"Did Acme close the renewal (" + c.question + ")?"});
    const auto out = rewrite_query_for_retrieval(c.question, history(c.history), openai_gateway());
    EXPECT_EQ(openai_.requests().size() - before, c.calls ? 1u : 0u) << c.question;
    EXPECT_EQ(out == c.question, !c.calls) << c.question;
  }
}

TEST_F(QueryRewrite, RequestAndCleanedReply) {
  script({"  \"Is the Acme renewal closed?\"  "});
  EXPECT_EQ(rewrite_query_for_retrieval("is it closed?", history(7), openai_gateway()), "Is the Acme renewal closed?");
  const auto r = openai_.requests().at(0);
  const Json body = Json::parse(r.body);
  EXPECT_EQ(body["max_tokens"], 120);
  EXPECT_EQ(body["temperature"], 0.0);
  EXPECT_EQ(message_of(r, "system"), "You rewrite vague follow-ups into clear, self-contained questions.");
  const std::string prompt = message_of(r, "user");
  EXPECT_NE(prompt.find("CONVERSATION HISTORY:\n- assistant: message 4 about Acme\n- user: message 5 about Acme\n"
                        "- assistant: message 6 about Acme\n- user: message 7 about Acme\n\nFOLLOW-UP: is it closed?"
                        "\n\nREWRITTEN:"),
            std::string::npos)
      << prompt;
  EXPECT_EQ(prompt.find("message 3"), std::string::npos);
  EXPECT_EQ(scalar<std::string>("SELECT prompt_version FROM llm_cache WHERE task_type = 'chat_query_rewrite_v1'"),
            "v1");

  script({"IS IT CLOSED?", "   "});
  EXPECT_EQ(rewrite_query_for_retrieval(" Is it closed? ", history(1), openai_gateway()), " Is it closed? ");
  EXPECT_EQ(rewrite_query_for_retrieval("and them?", history(1), openai_gateway()), "and them?");

  testing::LogCapture logs;
  openai_.scripted().push_times(10, ScriptedAnswer::server_error(500, R"({"error":{"message":"boom"}})"));
  EXPECT_EQ(rewrite_query_for_retrieval("what about this deal?", history(1), openai_gateway()),
            "what about this deal?");
  EXPECT_TRUE(logs.contains(spdlog::level::warn, "query rewrite failed, falling back to original question"));
}

}  // namespace
}  // namespace parvix::pipelines::chat::answer
