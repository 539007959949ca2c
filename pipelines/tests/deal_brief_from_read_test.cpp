#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "parvix/pipelines/deal_brief_from_read.hpp"

namespace parvix::pipelines::deal_brief {
namespace {

using agents::DealBriefReport;
using core::json::Value;
using deal_read::ReadOutcome;
using deal_read::state::DealState;
using deal_read::state::Point;
using deal_read::state::Ref;

ReadOutcome sample_read() {
  ReadOutcome r;
  r.state.headline = "  Signature expected in May. ";
  r.state.health = "at_risk";
  r.state.direction = "improving";
  r.state.win_probability = 70;
  r.state.stage_evidenced = "contract redlines";
  r.state.forecast = {"no", "2026-06", " Legal is slow "};
  r.state.whats_helping = {Point{" Champion engaged", "", {{"E001", "no", false}, {"E002", "  we love it  ", true}}, true}};
  r.state.whats_hurting = {Point{"No budget", "", {}, false}, Point{"Legal", "", {}, false},
                           Point{"Timing", "", {}, false}};
  r.state.open_questions = {"Who signs?", "Budget?"};
  r.state.next_step.action = "  Book legal call ";
  r.state.confidence = "high";
  r.grounding = {4, 2, 3, 1, 0, {Ref{"E009", "missing", false}}};
  r.prompt_version = "analyst/2026-09-23.1";
  r.model = "m";
  r.file_hash = "abc";
  r.items_read = 4;
  r.emails_read = 3;
  r.transcripts_read = 1;
  r.notes_read = 0;
  r.duplicates = 2;
  r.prompt_chars = 10;
  return r;
}

TEST(BriefFromRead, MapsTheReadMemberByMember) {
  auto b = brief_from_read(sample_read(), std::nullopt, 1'700'000'000);
  EXPECT_EQ(b.direction, "gaining");
  EXPECT_EQ(b.win_probability, 70.0);
  EXPECT_EQ(b.on_time_probability, 0.0);
  EXPECT_EQ(b.verdict, "Signature expected in May. Legal is slow");
  EXPECT_EQ(b.overall_confidence, 8.0);
  EXPECT_EQ(b.stage, "contracting");
  ASSERT_EQ(b.helping.size(), 1u);
  EXPECT_EQ(b.helping[0].label, " Champion engaged");  // not trimmed
  EXPECT_EQ(b.helping[0].severity, "");
  EXPECT_EQ(b.helping[0].evidence, "E002: \"we love it\"");
  ASSERT_EQ(b.hurting.size(), 3u);
  EXPECT_EQ(b.hurting[0].severity, "high");
  EXPECT_EQ(b.hurting[1].severity, "medium");
  EXPECT_EQ(b.hurting[2].severity, "medium");
  EXPECT_EQ(b.hurting[0].evidence, "");
  EXPECT_EQ(b.gaps_and_risks, (std::vector<std::string>{"Who signs?", "Budget?"}));
  EXPECT_EQ(b.next_steps, std::vector<std::string>{"Book legal call"});
  EXPECT_TRUE(b.sections.empty());
  EXPECT_TRUE(b.confidence.empty());
  EXPECT_EQ(b.coverage_note,
            "Analyzed 3 emails, 1 meeting transcripts and 0 rep notes \u2014 the whole record, read in full (m).");
  EXPECT_EQ(b.corpus_emails, 3u);
  EXPECT_EQ(b.corpus_calls, 1u);
  EXPECT_EQ(b.corpus_read_all, true);
  EXPECT_EQ(b.corpus_est_tokens, 2u);
  EXPECT_EQ(b.generated_at, 1'700'000'000);
  EXPECT_FALSE(b.demo_prep_at);
  EXPECT_EQ(b.snapshot, "");
}

TEST(BriefFromRead, DirectionOnTimeVerdictAndConfidenceTables) {
  struct Case {
    const char* health;
    const char* direction;
    const char* crm_date;
    const char* want_direction;
    double want_on_time;
  };
  const std::vector<Case> cases = {
      {"lost", "improving", "unknown", "lost", 70},  {"won", "slipping", "no", "won", 70},
      {"at_risk", "improving", "no", "gaining", 0},  {"at_risk", "slipping", "yes", "slipping", 70},
      {"on_track", "steady", "unknown", "steady", 70}, {"", "", "", "steady", 70},
  };
  for (const auto& c : cases) {
    auto r = sample_read();
    r.state.health = c.health;
    r.state.direction = c.direction;
    r.state.forecast.crm_date_realistic = c.crm_date;
    auto b = brief_from_read(r, std::nullopt, 0);
    EXPECT_EQ(b.direction, c.want_direction) << c.health << "/" << c.direction;
    EXPECT_EQ(b.on_time_probability, c.want_on_time) << c.health << "/" << c.crm_date;
  }

  struct Verdict {
    const char* headline;
    const char* reason;
    const char* want;
  };
  for (const auto& v : std::vector<Verdict>{{" A. ", " B ", "A. B"}, {" A ", "  ", "A"}, {"", " B ", "B"}, {"", "", ""}}) {
    auto r = sample_read();
    r.state.headline = v.headline;
    r.state.forecast.reason = v.reason;
    EXPECT_EQ(brief_from_read(r, std::nullopt, 0).verdict, v.want);
  }

  for (auto [confidence, want] : std::vector<std::pair<const char*, double>>{{"low", 3}, {"high", 8}, {"medium", 5}, {"", 5}}) {
    auto r = sample_read();
    r.state.confidence = confidence;
    EXPECT_EQ(brief_from_read(r, std::nullopt, 0).overall_confidence, want) << confidence;
  }
}

TEST(BriefFromRead, HurtingSeveritiesAndEmptyNextStep) {
  auto r = sample_read();
  r.state.whats_hurting = {Point{"a", "", {}, false}, Point{"b", "low", {}, false}};
  r.state.next_step.action = "   ";
  r.state.stage_evidenced = "requalified";
  auto b = brief_from_read(r, std::nullopt, 0);
  ASSERT_EQ(b.hurting.size(), 2u);
  EXPECT_EQ(b.hurting[0].severity, "medium");
  EXPECT_EQ(b.hurting[1].severity, "low");
  EXPECT_TRUE(b.next_steps.empty());
  EXPECT_EQ(b.stage, "");
}

TEST(BriefFromRead, CarriesDemoPreparationOnlyWhenItWasDone) {
  DealBriefReport prior;
  prior.snapshot = "old snapshot";
  prior.positioning = "old positioning";
  prior.demo_flow = {{"Dashboards", "asked for it", "see it live"}};
  prior.verdict = "old verdict";
  prior.win_probability = 10;

  auto without = brief_from_read(sample_read(), prior, 5);
  EXPECT_EQ(without.snapshot, "");
  EXPECT_TRUE(without.demo_flow.empty());
  EXPECT_FALSE(without.demo_prep_at);

  prior.demo_prep_at = 42;
  auto with = brief_from_read(sample_read(), prior, 5);
  EXPECT_EQ(with.snapshot, "old snapshot");
  EXPECT_EQ(with.positioning, "old positioning");
  EXPECT_EQ(with.demo_flow, prior.demo_flow);
  EXPECT_EQ(with.demo_prep_at, 42);
  EXPECT_EQ(with.verdict, "Signature expected in May. Legal is slow");
  EXPECT_EQ(with.win_probability, 70.0);
}

TEST(BriefFromRead, StoredReadHasAscendingKeysAndTheStateReadsBack) {
  auto b = brief_from_read(sample_read(), std::nullopt, 99);
  ASSERT_TRUE(b.deal_read);
  const Value& read = *b.deal_read;
  EXPECT_EQ(read["dropped"].dump(), R"({"calendar_invites":0,"duplicates":2,"empty":0,"meeting_duplicates":0})");
  EXPECT_EQ(read["grounding"].dump(),
            R"({"claims":3,"misses":[{"item":"E009","quote":"missing","verified":false}],"refs":4,"relocated":0,)"
            R"("unsupported_claims":1,"verified":2})");
  EXPECT_EQ(read["read_at"], 99);
  EXPECT_EQ(read["model"], "m");

  // The verdict adds its snapshot later; every writer of the brief puts the
  // read's keys in ascending order, the snapshot's included.
  Value snapshot = Value::object();
  snapshot["v"] = 1;
  snapshot["read_at"] = 99;
  snapshot["items"] = Value::array();
  snapshot["odd"] = std::numeric_limits<double>::quiet_NaN();
  b.deal_read->operator[]("read_snapshot") = snapshot;
  const std::string text = agents::brief_to_text(b);
  const auto from_record = core::json::Ordered::parse(text)["deal_read"];
  const auto from_value = core::json::to_ordered(agents::brief_to_value(b))["deal_read"];
  EXPECT_EQ(from_record.dump(), from_value.dump());
  std::vector<std::string> keys;
  for (const auto& [k, v] : from_record.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"dropped", "file_hash", "grounding", "items_read", "model",
                                            "prompt_version", "read_at", "read_snapshot", "state"}));
  EXPECT_NE(text.find(R"("read_snapshot":{"items":[],"odd":null,"read_at":99,"v":1})"), std::string::npos) << text;

  auto back = read_state_of(b);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, sample_read().state);
}

TEST(BriefFromRead, NoGroundingMissesNoKey) {
  auto r = sample_read();
  r.grounding.misses.clear();
  auto b = brief_from_read(r, std::nullopt, 0);
  EXPECT_FALSE((*b.deal_read)["grounding"].contains("misses"));
}

TEST(ReadStateOf, AnythingButAReadableStateGivesNone) {
  DealBriefReport b;
  EXPECT_FALSE(read_state_of(b));
  for (const char* read : {R"([1])", R"({"model": "m"})", R"({"state": "text"})", R"({"state": {"win_probability": 1.5}})"}) {
    b.deal_read = Value::parse(read);
    EXPECT_FALSE(read_state_of(b)) << read;
  }
  b.deal_read = Value::parse(R"({"state": {"health": "Won", "next_step": "Call"}})");
  auto s = read_state_of(b);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->health, "Won");  // as stored: not normalised
  EXPECT_EQ(s->next_step.action, "Call");
}

TEST(ApplyReadNextStep, FillsOnlyFromNonBlankValuesAndNeverTheRecipient) {
  agents::NextStepAction base;
  base.kind = "internal";
  base.instruction = "Call Ann";
  base.exact_text = "Call Ann";
  base.owner = "AE";
  base.due = "This week";
  base.rationale = "verdict";
  base.stage_read = "proposal";
  base.confidence = 0.8;

  DealState s;
  s.next_step = {"Call", " because legal ", " Friday ", " Dana ", {}, false};
  s.follow_up_draft = deal_read::state::Draft{"attacker@example.net", "Hi", "  Dear Ann  "};
  auto a = base;
  apply_read_next_step(a, s);
  EXPECT_EQ(a.owner, "Dana");
  EXPECT_EQ(a.due, "Friday");
  EXPECT_EQ(a.rationale, "because legal");
  EXPECT_EQ(a.kind, "email");
  EXPECT_EQ(a.exact_text, "Dear Ann");
  EXPECT_EQ(a.instruction, "Call Ann");
  EXPECT_EQ(a.stage_read, "proposal");
  EXPECT_EQ(agents::next_step_action_to_json(a).dump().find("attacker"), std::string::npos);

  DealState blank;
  blank.next_step = {"Call", "  ", "", " ", {}, false};
  blank.follow_up_draft = deal_read::state::Draft{"x@example.com", "s", " \n "};
  auto unchanged = base;
  apply_read_next_step(unchanged, blank);
  EXPECT_EQ(unchanged, base);
}

TEST(DealBriefWriter, DeclaredOrderNullsAndOptionalKeys) {
  DealBriefReport b;
  b.win_probability = std::numeric_limits<double>::infinity();
  b.on_time_probability = 0.2;
  b.confidence = {{"Pain clarity", std::nan(""), "r"}};
  const std::string text = agents::brief_to_text(b);
  EXPECT_EQ(text,
            R"({"win_probability":null,"direction":"","on_time_probability":0.2,"stage":"","helping":[],"hurting":[],)"
            R"("verdict":"","snapshot":"","demo_flow":[],"sections":[],"gaps_and_risks":[],"positioning":"",)"
            R"("confidence":[{"dimension":"Pain clarity","score":null,"rationale":"r"}],"overall_confidence":0.0,)"
            R"("next_steps":[],"generated_at":0,"coverage_note":"","corpus_emails":null,"corpus_calls":null,)"
            R"("corpus_read_all":null,"corpus_est_tokens":null})");
  b.demo_prep_at = 7;
  b.deal_read = Value::object();
  auto value = agents::brief_to_value(b);
  EXPECT_EQ(value["demo_prep_at"], 7);
  EXPECT_TRUE(value["win_probability"].is_null());
  EXPECT_EQ(value.begin().key(), "confidence");  // ascending keys in the value form
}

TEST(NextStepActionWriter, EveryKeyInOrder) {
  agents::NextStepAction a;
  a.kind = "email";
  a.evidence_refs = {{std::nullopt, "E001"}, {12, ""}};
  a.confidence = 0.5;
  EXPECT_EQ(agents::next_step_action_to_json(a).dump(),
            R"({"kind":"email","instruction":"","exact_text":"","owner":"","due":"","rationale":"",)"
            R"("evidence_refs":[{"email_id":null,"label":"E001"},{"email_id":12,"label":""}],"confidence":0.5,)"
            R"("stage_read":""})");
}

}  // namespace
}  // namespace parvix::pipelines::deal_brief
