// The chat store, its content blocks and the project-type prompt listings.
#include <gtest/gtest.h>

#include <regex>

#include "parvix/store/chat_store.hpp"
#include "parvix/store/content_blocks.hpp"
#include "repo_test_support.hpp"

namespace parvix::store {
namespace {

using repo_test::must;
using repo_test::StoreFixture;
using namespace types::chat;

class Chat : public StoreFixture {
 protected:
  ChatStore chat() { return ChatStore(std::make_shared<ValidatedStore>(store())); }
  std::vector<std::string> roles(const std::string& thread) {
    std::vector<std::string> out;
    for (const auto& m : must(chat().load_thread(thread))->messages) out.push_back(m.role);
    return out;
  }
};

TEST_F(Chat, ThreadsHaveUuidV4IdsAndCascade) {
  auto c = chat();
  auto id = must(c.create_thread(R"({"scope_kind":"project","project_id":3})"));
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << id;
  EXPECT_NE(id, must(c.create_thread("{}")));
  EXPECT_FALSE(must(c.load_thread("nope")));
  auto empty = must(c.load_thread(id));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->messages.empty());
  EXPECT_TRUE(empty->citations.empty());

  auto q = must(c.append_message(id, "user", "first", std::nullopt));
  auto a = must(c.append_message(id, "assistant", "second", R"([{"type":"text","body":"x"}])"));
  must(c.insert_citation({"c1", a.id, "chunk", "email", "7", "T", std::nullopt, std::nullopt, 5}));
  auto bundle = must(c.load_thread(id));
  ASSERT_EQ(bundle->messages.size(), 2u);
  EXPECT_EQ(bundle->messages[0].id, q.id);  // same second: insertion order
  EXPECT_EQ(bundle->messages[1].content_blocks_json, R"([{"type":"text","body":"x"}])");
  ASSERT_EQ(bundle->citations.size(), 1u);
  EXPECT_EQ(bundle->citations[0].message_id, a.id);

  exec("DELETE FROM chat_threads WHERE id = ?", id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM chat_messages"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM chat_citations"), 0);
}

TEST_F(Chat, UnansweredTailIsRemovedUnlessAnAnswerIsInFlight) {
  auto c = chat();
  auto t = must(c.create_thread("{}"));
  must(c.append_message(t, "user", "q1", std::nullopt));
  must(c.append_message(t, "assistant", "a1", std::nullopt));
  auto q2 = must(c.append_message(t, "user", "q2", std::nullopt));
  must(c.append_message(t, "user", "q3", std::nullopt));
  exec("INSERT INTO documents (doc_id, doc_type, source_system, external_id, occurred_at, content_ref_json, "
       "created_at) VALUES (?, 'chat', 'chat', 'x', 1, '{}', 1)",
       q2.id);
  {
    auto answering = ChatStore::try_begin_answer(t);
    ASSERT_TRUE(answering);
    EXPECT_FALSE(ChatStore::try_begin_answer(t));  // one answer per thread at a time
    EXPECT_TRUE(must(c.delete_unanswered_tail(t)).empty());
    EXPECT_EQ(roles(t).size(), 4u);
  }
  EXPECT_FALSE(ChatStore::answer_in_flight(t));
  EXPECT_EQ(must(c.delete_unanswered_tail(t)), (std::vector<std::string>{"q2", "q3"}));
  EXPECT_EQ(roles(t), (std::vector<std::string>{"user", "assistant"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents WHERE doc_type = 'chat'"), 0);
  EXPECT_TRUE(must(c.delete_unanswered_tail(t)).empty());

  auto only_questions = must(c.create_thread("{}"));
  must(c.append_message(only_questions, "user", "a", std::nullopt));
  must(c.append_message(only_questions, "user", "b", std::nullopt));
  EXPECT_EQ(must(c.delete_unanswered_tail(only_questions)), (std::vector<std::string>{"a", "b"}));
  auto system_last = must(c.create_thread("{}"));
  must(c.append_message(system_last, "user", "a", std::nullopt));
  must(c.append_message(system_last, "system", "s", std::nullopt));
  EXPECT_TRUE(must(c.delete_unanswered_tail(system_last)).empty());
}

TEST_F(Chat, LatestThreadOfScopeAndPromptRuns) {
  auto c = chat();
  auto older = must(c.create_thread(R"({"scope_kind":"project","project_id":3})"));
  must(c.append_message(older, "user", "q", std::nullopt));
  clock_.advance(std::chrono::seconds(10));
  auto newer = must(c.create_thread(R"({"scope_kind":"project","project_id":3,"email_ids":[]})"));
  must(c.append_message(newer, "user", "q", std::nullopt));
  auto with_mail = must(c.create_thread(R"({"scope_kind":"project","project_id":3,"email_ids":[1]})"));
  must(c.append_message(with_mail, "user", "q", std::nullopt));
  must(c.create_thread(R"({"scope_kind":"project","project_id":3})"));  // no messages
  exec("INSERT INTO chat_threads (id, scope_json, created_at, last_used_at) VALUES ('bad', 'not json', 1, 99999999999)");
  exec("INSERT INTO chat_messages (id, thread_id, role, content, created_at) VALUES ('m', 'bad', 'user', 'q', 1)");
  EXPECT_EQ(must(c.latest_thread_for_scope({"project", 3, std::nullopt, std::nullopt})), newer);
  EXPECT_EQ(must(c.latest_thread_for_scope({"project", 4, std::nullopt, std::nullopt})), std::nullopt);

  must(c.log_chat_prompt_run("r1", newer, "deal", "k", std::nullopt, std::nullopt, std::nullopt, std::nullopt));
  auto created = scalar<std::int64_t>("SELECT created_at FROM chat_prompt_runs");
  clock_.advance(std::chrono::seconds(5));
  must(c.log_chat_prompt_run("r1", newer, "deal", "k", "u", "a", 0.5, "ok"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM chat_prompt_runs WHERE assistant_status = 'ok'"), 1);
  EXPECT_EQ(scalar<std::int64_t>("SELECT created_at FROM chat_prompt_runs"), created);
}

TEST_F(Chat, ProjectTypePromptsAndChains) {
  auto c = chat();
  for (auto [key, type, enabled, priority] : std::initializer_list<std::tuple<const char*, const char*, bool, int>>{
           {"p-low", "deal", true, 1}, {"p-high", "Deal", true, 5}, {"p-off", "deal", false, 9}, {"p-m", "matter", true, 0}}) {
    ProjectTypePrompt p;
    p.prompt_key = key;
    p.project_type = type;
    p.label = key;
    p.prompt_text = "t";
    p.is_enabled = enabled;
    p.priority = priority;
    p.tags = {"a"};
    must(upsert_project_type_prompt(store(), p));
  }
  exec("DELETE FROM project_type_prompts WHERE is_builtin = 1");
  auto keys = [](const std::vector<ProjectTypePrompt>& ps) {
    std::vector<std::string> out;
    for (const auto& p : ps) out.push_back(p.prompt_key);
    return out;
  };
  EXPECT_EQ(keys(must(c.list_project_type_prompts("DEAL"))), (std::vector<std::string>{"p-high", "p-low"}));
  EXPECT_EQ(keys(must(c.list_project_type_prompts_for_settings("deal", true))),
            (std::vector<std::string>{"p-off", "p-high", "p-low"}));
  EXPECT_EQ(keys(must(c.list_project_type_prompts_for_settings(std::nullopt, false))),
            (std::vector<std::string>{"p-high", "p-low", "p-m"}));
  EXPECT_EQ(must(c.list_project_type_prompts("deal"))[0].tags, std::vector<std::string>{"a"});
  must(c.delete_project_type_prompt("p-low"));
  must(c.delete_project_type_prompt("missing"));
  EXPECT_EQ(keys(must(c.list_project_type_prompts("deal"))), std::vector<std::string>{"p-high"});

  exec("INSERT INTO project_type_prompt_chains (project_type, from_prompt_key, to_prompt_key, priority, is_enabled, "
       "created_at, updated_at) VALUES ('deal', 'a', 'b', 1, 1, 1, 1), ('Deal', 'a', 'c', 5, 1, 1, 1), "
       "('deal', 'a', 'd', 9, 0, 1, 1)");
  auto chains = must(c.list_prompt_chains_for_type_and_from("DEAL", "a"));
  ASSERT_EQ(chains.size(), 2u);
  EXPECT_EQ(chains[0].to_prompt_key, "c");
  EXPECT_EQ(prompt_select_cols(false, false, false),
            "prompt_key, project_type, label, prompt_text, tags_json, priority, is_enabled, is_builtin, created_at, "
            "updated_at");
}

std::vector<ContentBlock> must_blocks(std::string_view text) {
  auto r = content_blocks_from_text(text);
  if (!r) throw std::runtime_error(r.error().text());
  return std::move(*r);
}

TEST(ContentBlocks, ReadStrictlyWriteCompactly) {
  auto blocks = must_blocks(R"([{"body":"hi","type":"text"},)"
                            R"({"type":"section_heading","text":"H"},)"
                            R"({"type":"metric_card","label":"ARR","value":"1M"},)"
                            R"({"type":"list","items":[],"ordered":false,"extra":1},)"
                            R"({"type":"table","headers":["a"],"rows":[["1"],["2"]],"cell_tones":[["green"]]},)"
                            R"({"type":"status_indicator","status":"high","label":"Risk","text":null},)"
                            R"(["text","from an array"]])");
  ASSERT_EQ(blocks.size(), 7u);
  EXPECT_EQ(content_blocks_to_text(blocks),
            R"([{"type":"text","body":"hi"},{"type":"section_heading","text":"H"},)"
            R"({"type":"metric_card","label":"ARR","value":"1M","trend":null},)"
            R"({"type":"list","items":[],"ordered":false},)"
            R"({"type":"table","headers":["a"],"rows":[["1"],["2"]],"cell_tones":[["green"]]},)"
            R"({"type":"status_indicator","status":"high","label":"Risk","text":null},)"
            R"({"type":"text","body":"from an array"}])");
  EXPECT_EQ(must_blocks(content_blocks_to_text(blocks)), blocks);
  EXPECT_TRUE(must_blocks("[]").empty());

  struct Bad {
    std::string_view text;
    std::string_view error;
  } bad[] = {
      {R"([{"type":"text","text":"x"}])", "missing field `body`"},
      {R"([{"type":"metric_card","label":"a","value":5}])", "invalid type"},
      {R"([{"type":"section_heading","text":"h","level":300}])", "invalid value"},
      {R"([{"type":"section_heading","text":"h","level":-1}])", "invalid value"},
      {R"([{"type":"chart"}])", "unknown variant `chart`, expected one of `text`, `list`, `section_heading`, `table`, "
                                "`metric_card`, `status_indicator`"},
      {R"([{"body":"x"}])", "missing field `type`"},
      {R"([{"type":"text","type":"text","body":"x"}])", "duplicate field `type`"},
      {R"([{"type":"text","body":"x","body":"y"}])", "duplicate field `body`"},
      {R"([] x)", ""},
      {R"({"type":"text","body":"x"})", "invalid type"},
  };
  for (const auto& b : bad) {
    auto r = content_blocks_from_text(b.text);
    ASSERT_FALSE(r) << b.text;
    EXPECT_NE(r.error().text().find(b.error), std::string::npos) << b.text << " -> " << r.error().text();
  }
}

}  // namespace
}  // namespace parvix::store
