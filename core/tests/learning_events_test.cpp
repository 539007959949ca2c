#include "parvix/core/learning_events.hpp"

#include <gtest/gtest.h>

namespace parvix::core {
namespace {

using Event = LearningEventType;

TEST(LearningEvents, EveryVariantRoundTripsThroughItsRow) {
  const Event events[] = {
      Event{Event::TaskResolved{11, "done"}},
      Event{Event::InterpretOverride{12, "amount", "10", "12"}},
      Event{Event::ProjectAssigned{13, 4}},
      Event{Event::TagCorrected{14, std::nullopt, "urgent"}},
      Event{Event::TagCorrected{14, "fyi", "urgent"}},
      Event{Event::ChatAnswerFeedback{"t1", "m1", 9, -1, "Wrong figure \u00e9"}},
      Event{Event::ChatAnswerFeedback{"t2", "m2", std::nullopt, 1, std::nullopt}},
  };
  for (const auto& e : events) {
    const auto row = learning_event_row(e);
    SCOPED_TRACE(row.payload_json);
    auto back = learning_event_from_payload(row.payload_json);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, e);
    EXPECT_EQ(back->event_type(), row.event_type);
  }
}

TEST(LearningEvents, RowColumnsAndWrittenForm) {
  const auto rating = learning_event_row(Event{Event::ChatAnswerFeedback{"t1", "m1", std::nullopt, 1, std::nullopt}});
  EXPECT_EQ(rating.event_type, "ChatAnswerFeedback");
  EXPECT_EQ(rating.payload_json,
            R"({"ChatAnswerFeedback":{"thread_id":"t1","message_id":"m1","project_id":null,"rating":1,"comment":null}})");
  EXPECT_FALSE(rating.project_id);
  EXPECT_EQ(rating.thread_id, "t1");
  EXPECT_EQ(rating.message_id, "m1");
  EXPECT_EQ(rating.rating, 1);

  const auto assigned = learning_event_row(Event{Event::ProjectAssigned{3, 8}});
  EXPECT_EQ(assigned.event_type, "ProjectAssigned");
  EXPECT_EQ(assigned.payload_json, R"({"ProjectAssigned":{"artifact_id":3,"project_id":8}})");
  EXPECT_EQ(assigned.project_id, 8);
  EXPECT_FALSE(assigned.thread_id);
  EXPECT_FALSE(assigned.rating);

  const auto tag = learning_event_row(Event{Event::TagCorrected{5, std::nullopt, "x"}});
  EXPECT_EQ(tag.payload_json, R"({"TagCorrected":{"artifact_id":5,"old_tag":null,"new_tag":"x"}})");
  EXPECT_FALSE(tag.project_id);
}

TEST(LearningEvents, ReadingRules) {
  auto tag = learning_event_from_payload(R"({"TagCorrected":{"artifact_id":1,"new_tag":"a"}})");
  ASSERT_TRUE(tag);
  ASSERT_TRUE(tag->get_if<Event::TagCorrected>());
  EXPECT_FALSE(tag->get_if<Event::TagCorrected>()->old_tag);

  auto feedback = learning_event_from_payload(R"( {"ChatAnswerFeedback":{"thread_id":"t","message_id":"m","rating":0}} )");
  ASSERT_TRUE(feedback);
  const auto* f = feedback->get_if<Event::ChatAnswerFeedback>();
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->project_id);
  EXPECT_FALSE(f->comment);

  auto extra = learning_event_from_payload(
      R"({"InterpretOverride":{"artifact_id":1,"field":"f","old_value":"a","new_value":"b","why":"typo"}})");
  ASSERT_TRUE(extra);
  EXPECT_EQ(extra->get_if<Event::InterpretOverride>()->new_value, "b");

  struct Bad {
    const char* text;
    const char* message;
  };
  const Bad bad[] = {
      {R"({"TagCorrected":{"artifact_id":1}})", "missing field `new_tag`"},
      {R"({"ChatAnswerFeedback":{"thread_id":"t","message_id":"m","rating":0.5}})", "expected i32"},
      {R"({"ChatAnswerFeedback":{"thread_id":"t","message_id":"m","rating":2147483648}})", "expected i32"},
      {R"({"chatAnswerFeedback":{"thread_id":"t","message_id":"m","rating":1}})",
       "unknown variant `chatAnswerFeedback`, expected one of `TaskResolved`, `InterpretOverride`, `ProjectAssigned`, "
       "`TagCorrected`, `ChatAnswerFeedback`"},
      {R"("TaskResolved")", "expected struct variant"},
      {R"("Unknown")", "unknown variant `Unknown`"},
      {R"({"TaskResolved":null})", "expected struct variant"},
      {R"({"TaskResolved":"done"})", "expected struct variant"},
      {R"({"TaskResolved":3})", "expected struct variant"},
      {R"({"TaskResolved":true})", "expected struct variant"},
      {R"({"InterpretOverride":{"artifact_id":1,"field":"f","field":"g","old_value":"a","new_value":"b"}})",
       "duplicate field `field`"},
      {R"({})", "single key"},
      {R"({"TaskResolved":{"task_id":1,"resolution":"a"},"ProjectAssigned":{"artifact_id":1,"project_id":2}})",
       "single key"},
      {R"({"TaskResolved":{"task_id":1,"resolution":"a"},"TaskResolved":{"task_id":2,"resolution":"b"}})",
       "single key"},
      {R"({"TaskResolved":{"task_id":1,"resolution":"a"}} x)", ""},
      {R"({"ProjectAssigned":{"artifact_id":"1","project_id":2}})", "expected i64"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.text);
    auto r = learning_event_from_payload(b.text);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find(b.message), std::string::npos) << r.error().message;
  }
}

}  // namespace
}  // namespace parvix::core
