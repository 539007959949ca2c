// The deterministic signal engine over the built-in schema and edge schemas.
#include "parvix/pipelines/signal_engine.hpp"

#include <gtest/gtest.h>

namespace parvix::pipelines {
using signal_engine::decisions_json;
using signal_engine::open_issues_json;
using signal_engine::compile_any;
namespace {

using store::types::settings::SignalSchema;

SignalResult classify(const SignalEngine& e, std::optional<std::string> subject, std::string body) {
  content::EmailContent c;
  c.subject = std::move(subject);
  c.text = std::move(body);
  return e.classify(c);
}

TEST(SignalEngine, DefaultSchemaCategoriesLinesAndConfidence) {
  const auto engine = SignalEngine::with_schema(SignalSchema::default_v1());
  auto blocker = classify(engine, "Status", "Hi team\nWe are blocked on the API.\r\nWe decided to go ahead with v2.");
  EXPECT_EQ(blocker.signals.category, "blocker");
  EXPECT_EQ(blocker.signals.intent, "escalate");
  ASSERT_EQ(blocker.signals.open_issues.size(), 1u);
  EXPECT_EQ(blocker.signals.open_issues[0].statement, "We are blocked on the API.");
  EXPECT_EQ(blocker.signals.open_issues[0].severity, "high");
  ASSERT_EQ(blocker.signals.decisions.size(), 1u);
  EXPECT_EQ(decisions_json(blocker.signals.decisions),
            R"([{"statement":"We decided to go ahead with v2.","owner":null,"date":null,"confidence":0.6}])");
  EXPECT_EQ(open_issues_json({}), "[]");
  EXPECT_EQ(blocker.signals.extractor_kind, "signal_engine:default_v1");
  EXPECT_EQ(blocker.reason_codes, (std::vector<std::string>{"matched_issue_pattern", "contains_blocker_keyword",
                                                           "default_urgency", "matched_escalate_pattern",
                                                           "neutral_sentiment"}));

  auto urgent_decision = classify(engine, "Approved", "Final decision made, urgent.");
  EXPECT_EQ(urgent_decision.signals.category, "decision");
  EXPECT_DOUBLE_EQ(urgent_decision.confidence, 0.8);
  EXPECT_DOUBLE_EQ(classify(engine, std::nullopt, "Deadline today.").confidence, 0.6);

  auto question = classify(engine, "Lunch?", "Where? When? Who?");
  EXPECT_EQ(question.signals.category, "question");
  auto request = classify(engine, "Lunch?", "Nothing else");
  EXPECT_EQ(request.signals.category, "request");
  EXPECT_EQ(request.signals.intent, "ask");

  // Sentiment reads the body only, and a strong word alone does not make it hostile.
  EXPECT_EQ(classify(engine, "Unacceptable", "great").signals.sentiment, "positive");
  EXPECT_EQ(classify(engine, std::nullopt, "unacceptable, great").signals.sentiment, "neutral");
  EXPECT_EQ(classify(engine, std::nullopt, "unacceptable and frustrated").signals.sentiment, "hostile");
}

TEST(SignalEngine, UnusablePatternListsNeverMatch) {
  EXPECT_FALSE(compile_any({}));
  EXPECT_FALSE(compile_any({"(", "[z-a]"}));
  EXPECT_EQ(compile_any({"(", "ab+"})->pattern(), "ab+");
  EXPECT_EQ(compile_any({"a", "b"})->pattern(), "(?:a|b)");
  SignalSchema s;
  s.name = "t";
  s.issue_patterns = {"("};
  s.fyi_keywords = {"FYI"};
  auto r = classify(SignalEngine::with_schema(s), std::nullopt, "fyi: broken build");
  EXPECT_EQ(r.signals.category, "fyi");
  EXPECT_DOUBLE_EQ(r.confidence, 0.5);
}

}  // namespace
}  // namespace parvix::pipelines
