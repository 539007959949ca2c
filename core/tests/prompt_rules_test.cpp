#include "parvix/core/prompt_rules.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace parvix::core {
namespace {

PromptRule sample_rule() {
  PromptRule r;
  r.rule_id = "forward-invoices";
  r.name = "Forward invoices";
  r.is_enabled = true;
  r.execution_mode = PromptExecutionMode::Automatic;
  r.applies_to = PromptAppliesTo::Both;
  r.gating_policy = GatingPolicy::AlwaysForSelectedSenders;
  r.prompt_text = "Is this an invoice?";
  r.action_type = PromptActionType::CreateMeeting;
  r.action_params = json::Value::parse(R"({"to":["ap@x.com"],"options":{"cc":null,"n":2.5,"deep":[{"a":[]}]}})");
  r.guardrail_keywords = {"confidential"};
  r.match_threshold = 0.75;
  r.created_at = 100;
  r.updated_at = 200;
  return r;
}

// The sample rule's JSON with one key replaced (raw value text) or removed (nullptr).
std::string rule_text_with(std::string_view key, const char* value) {
  json::Ordered o = json::to_json(sample_rule());
  if (value)
    o[std::string(key)] = json::Ordered::parse(value);
  else
    o.erase(std::string(key));
  return o.dump();
}

TEST(PromptRules, WrittenForm) {
  const auto r = sample_rule();
  EXPECT_EQ(json::to_compact(r),
            R"({"rule_id":"forward-invoices","name":"Forward invoices","is_enabled":true,)"
            R"("execution_mode":"automatic","applies_to":"both","gating_policy":"always_for_selected_senders",)"
            R"("llm_model_ref":null,"prompt_text":"Is this an invoice?","action_type":"create_meeting",)"
            // Free-form values come back as they were given, key order included.
            R"("action_params":{"to":["ap@x.com"],"options":{"cc":null,"n":2.5,"deep":[{"a":[]}]}},)"
            R"("guardrail_keywords":["confidential"],"match_threshold":0.75,"max_actions_per_day":null,)"
            R"("created_at":100,"updated_at":200})");
  auto back = json::from_text<PromptRule>(json::to_compact(r));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, r);

  auto nan = r;
  nan.match_threshold = std::numeric_limits<double>::quiet_NaN();
  EXPECT_NE(json::to_compact(nan).find(R"("match_threshold":null)"), std::string::npos);
  nan.match_threshold = std::numeric_limits<double>::infinity();
  EXPECT_NE(json::to_compact(nan).find(R"("match_threshold":null)"), std::string::npos);
}

TEST(PromptRules, EveryEnumerationWordRoundTrips) {
  for (const auto& e : json::EnumTable<PromptActionType>::entries) {
    auto r = sample_rule();
    r.action_type = e.value;
    auto back = json::from_text<PromptRule>(json::to_compact(r));
    ASSERT_TRUE(back) << e.word;
    EXPECT_EQ(back->action_type, e.value);
  }
  EXPECT_EQ(json::enum_display(PromptActionType::RecommendOwner), "RecommendOwner");
  EXPECT_EQ(json::enum_word(PromptActionType::DraftReply), "draft_reply");
  for (const auto& e : json::EnumTable<GatingPolicy>::entries) {
    auto r = sample_rule();
    r.gating_policy = e.value;
    EXPECT_EQ(json::from_text<PromptRule>(json::to_compact(r))->gating_policy, e.value) << e.word;
  }
  for (const auto& e : json::EnumTable<PromptAppliesTo>::entries) {
    auto r = sample_rule();
    r.applies_to = e.value;
    EXPECT_EQ(json::from_text<PromptRule>(json::to_compact(r))->applies_to, e.value) << e.word;
  }
  for (const auto& e : json::EnumTable<PromptExecutionMode>::entries) {
    auto r = sample_rule();
    r.execution_mode = e.value;
    EXPECT_EQ(json::from_text<PromptRule>(json::to_compact(r))->execution_mode, e.value) << e.word;
  }
}

TEST(PromptRules, ReadingRules) {
  // Optional keys: a missing limit and model read as absent; null action params are a value.
  auto no_limit = json::from_text<PromptRule>(rule_text_with("max_actions_per_day", nullptr));
  ASSERT_TRUE(no_limit);
  EXPECT_FALSE(no_limit->max_actions_per_day);
  auto limit = json::from_text<PromptRule>(rule_text_with("max_actions_per_day", "5"));
  ASSERT_TRUE(limit);
  EXPECT_EQ(limit->max_actions_per_day, 5);
  auto null_params = json::from_text<PromptRule>(rule_text_with("action_params", "null"));
  ASSERT_TRUE(null_params);
  EXPECT_TRUE(null_params->action_params.is_null());
  EXPECT_NE(json::to_compact(*null_params).find(R"("action_params":null)"), std::string::npos);
  EXPECT_TRUE(json::from_text<PromptRule>(rule_text_with("extra", R"({"ignored":true})")));

  struct Bad {
    std::string text;
    std::string message;
  };
  const Bad bad[] = {
      {rule_text_with("action_params", nullptr), "missing field `action_params`"},
      {rule_text_with("created_at", nullptr), "missing field `created_at`"},
      {rule_text_with("guardrail_keywords", nullptr), "missing field `guardrail_keywords`"},
      {rule_text_with("execution_mode", R"("Manual")"), "unknown variant `Manual`"},
      {rule_text_with("applies_to", R"("received")"), "unknown variant `received`"},
      {rule_text_with("gating_policy", R"("always")"), "unknown variant `always`"},
      {rule_text_with("action_type", R"("DraftReply")"), "unknown variant `DraftReply`"},
      {rule_text_with("execution_mode", R"({"manual":null})"), ""},  // stored text takes plain words only
      {rule_text_with("max_actions_per_day", "2147483648"), "expected i32"},
      {rule_text_with("match_threshold", "null"), ""},
      {R"({"rule_id":"a","rule_id":"b"})", "duplicate field `rule_id`"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.text);
    auto r = json::from_text<PromptRule>(b.text);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find(b.message), std::string::npos) << r.error().message;
  }

  // A command argument may give an enumeration as {"word": null}.
  auto arg = json::read_value<PromptRule>(json::Value::parse(rule_text_with("execution_mode", R"({"manual":null})")),
                                          json::Source::Parsed);
  ASSERT_TRUE(arg) << arg.error().message;
  EXPECT_EQ(arg->execution_mode, PromptExecutionMode::Manual);
}

}  // namespace
}  // namespace parvix::core
