#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parvix/pipelines/deal_read_state.hpp"

namespace parvix::pipelines::deal_read::state {
namespace {

// ---------------------------------------------------------------------------
// Vocabularies and normalize.

TEST(DealStateNormalize, CanonicalisesEveryVocabularyMember) {
  struct Case {
    const char* vocab;
    std::string in;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"health", "On Track", "on_track"},       {"health", " closed-won ", "won"},
      {"health", "closed", "won"},              {"health", "great", ""},
      {"health", "on  track", ""},              {"health", "\tAMBER\u00a0", "at_risk"},
      {"direction", "Positive", "improving"},   {"direction", "sideways", ""},
      {"confidence", "Strong", "high"},         {"confidence", "", ""},
      {"crm", "", "unknown"},                   {"crm", "Not realistic", "no"},
      {"crm", "True", "yes"},                   {"stance", "", "unknown"},
      {"stance", "Key contact", "unknown"},     {"stance", "Skeptical", "sceptic"},
      {"stance", "Positive", "supporter"},      {"hurting", "Critical", "high"},
      {"hurting", "urgent", ""},                {"owner", "Seller", "us"},
      {"owner", "Dana Smith", ""},              {"status", "", "open"},
      {"status", "Closed", "done"},             {"status", "in progress", "open"},
      {"status", "past-due", "overdue"},        {"type", "risk", "deal_changed"},
      {"type", "Email", "email_action"},        {"type", "", "deal_changed"},
      {"urgency", "ASAP", "this_week"},         {"urgency", "Immediate", "now"},
  };
  for (const auto& c : cases) {
    DealState s;
    s.people.resize(1);
    s.whats_hurting.resize(1);
    s.commitments.resize(1);
    s.alerts.resize(1);
    std::string* field = nullptr;
    const std::string v = c.vocab;
    if (v == "health") field = &s.health;
    else if (v == "direction") field = &s.direction;
    else if (v == "confidence") field = &s.confidence;
    else if (v == "crm") field = &s.forecast.crm_date_realistic;
    else if (v == "stance") field = &s.people[0].stance;
    else if (v == "hurting") field = &s.whats_hurting[0].severity;
    else if (v == "owner") field = &s.commitments[0].owner;
    else if (v == "status") field = &s.commitments[0].status;
    else if (v == "type") field = &s.alerts[0].type;
    else if (v == "urgency") field = &s.alerts[0].urgency;
    ASSERT_NE(field, nullptr);
    *field = c.in;
    normalize(s);
    EXPECT_EQ(*field, c.want) << c.vocab << " '" << c.in << "'";
  }
}

TEST(DealStateNormalize, ClampsWinProbabilityAndClearsHelpingSeverity) {
  for (auto [in, want] : std::vector<std::pair<std::int64_t, std::int64_t>>{{-5, 0}, {250, 100}, {65, 65}}) {
    DealState s;
    s.win_probability = in;
    normalize(s);
    EXPECT_EQ(s.win_probability, want) << in;
  }
  DealState s;
  s.whats_helping.push_back(Point{"Champion is engaged", "high", {}, false});
  normalize(s);
  ASSERT_EQ(s.whats_helping.size(), 1u);
  EXPECT_EQ(s.whats_helping[0].point, "Champion is engaged");
  EXPECT_EQ(s.whats_helping[0].severity, "");
}

TEST(DealStateNormalize, DefaultStateChangesOnlyTheCrmDate) {
  DealState s;
  normalize(s);
  DealState want;
  want.forecast.crm_date_realistic = "unknown";
  EXPECT_EQ(s, want);
}

TEST(DealStateVocab, OneWordMeansDifferentThingsPerVocabulary) {
  EXPECT_EQ(one_of("closed", health_vocabulary(), ""), "won");
  EXPECT_EQ(one_of("closed", commitment_status_vocabulary(), "open"), "done");
  EXPECT_EQ(one_of("risk", alert_type_vocabulary(), "deal_changed"), "deal_changed");
  auto v = vocab({{"a", {"x", "y_z"}}});
  EXPECT_EQ(one_of(" Y Z ", v, "?"), "a");
  EXPECT_EQ(one_of("b", v, "fallback"), "fallback");
}

// ---------------------------------------------------------------------------
// extract_json_object and parse_state over cut replies.

// A complete reply as a model writes it, fenced, with prose around it.
const std::string kObject = R"({
  "headline": "Buyer wants signature by Q3; legal review pending",
  "health": "at_risk",
  "direction": "improving",
  "win_probability": 62,
  "stage_evidenced": "Pricing agreed {pending} [legal]",
  "forecast": {"crm_date_realistic": "no", "realistic_close": "2026-11", "reason": "Legal queue is \"six weeks\""},
  "whats_hurting": ["Legal review not started", {"point": "No budget owner", "severity": "high",
    "evidence": [{"item": "E002", "quote": "we have no budget yet", "verified": false}]}],
  "open_questions": ["Who signs?"],
  "people": [{"name": "Ann Lee", "role": "VP Ops", "stance": "champion"}, {"name": "Bo"}],
  "next_step": "Book the legal call",
  "follow_up_draft": {"to": "ann@example.com", "subject": "Legal", "body": "Hi Ann"},
  "confidence": "medium"
})";

TEST(DealStateParse, ReadsTheObjectOutOfProseAndFences) {
  const std::string reply = "Here is my read.\n```json\n" + kObject + "\n```\nLet me know {if} you need more.";
  EXPECT_EQ(extract_json_object(reply), kObject);
  auto s = parse_state(reply);
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(s->headline, "Buyer wants signature by Q3; legal review pending");
  EXPECT_EQ(s->win_probability, 62);
  EXPECT_EQ(s->stage_evidenced, "Pricing agreed {pending} [legal]");
  EXPECT_EQ(s->forecast.reason, "Legal queue is \"six weeks\"");
  ASSERT_EQ(s->whats_hurting.size(), 2u);
  EXPECT_EQ(s->whats_hurting[0], (Point{"Legal review not started", "", {}, false}));
  EXPECT_EQ(s->whats_hurting[1].evidence.at(0).item, "E002");
  EXPECT_EQ(s->people.at(1).name, "Bo");
  EXPECT_EQ(s->next_step.action, "Book the legal call");
  ASSERT_TRUE(s->follow_up_draft);
  EXPECT_EQ(s->follow_up_draft->to, "ann@example.com");
  // Read as written: canonical forms are normalize's work.
  EXPECT_EQ(s->people.at(1).stance, "");
}

// The reply cut just after `marker` (inclusive), as a reply cut off by an output limit.
std::string cut_after(const std::string& marker) {
  auto at = kObject.find(marker);
  EXPECT_NE(at, std::string::npos) << marker;
  return "```json\n" + kObject.substr(0, at + marker.size());
}

TEST(DealStateParse, ClosesRepliesCutOffMidObject) {
  {  // inside the headline
    auto s = parse_state(cut_after("Buyer wants sig"));
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(s->headline, "Buyer wants sig");
  }
  {  // right after the comma that follows open_questions
    auto text = cut_after(R"("open_questions": ["Who signs?"],)");
    EXPECT_TRUE(extract_json_object(text).ends_with(R"(["Who signs?"]})"));
    auto s = parse_state(text);
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(s->open_questions, std::vector<std::string>{"Who signs?"});
    EXPECT_TRUE(s->people.empty());
  }
  {  // after the first person's name: the person, then people, then the state
    auto text = cut_after(R"("name": "Ann Lee")");
    EXPECT_TRUE(extract_json_object(text).ends_with(R"("Ann Lee"}]})"));
    auto s = parse_state(text);
    ASSERT_TRUE(s) << s.error().message;
    ASSERT_EQ(s->people.size(), 1u);
    EXPECT_EQ(s->people[0].name, "Ann Lee");
  }
  {  // a closing fence line is dropped before the closers
    auto text = cut_after(R"("open_questions": ["Who signs?"])") + ",\n```\n";
    EXPECT_TRUE(extract_json_object(text).ends_with(R"(["Who signs?"]})"));
    auto s = parse_state(text);
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(s->open_questions, std::vector<std::string>{"Who signs?"});
  }
  {  // inside a key: closed, but the key has no value
    auto s = parse_state(cut_after(R"("win_prob)"));
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().message.find("line"), std::string::npos) << s.error().message;
  }
}

TEST(DealStateParse, ExtractionCountsOnlyStructuralBrackets) {
  // Brackets in strings and escaped quotes do not count; text after the first
  // object is dropped.
  EXPECT_EQ(extract_json_object(R"(x {"a": "}\"]{", "b": [1]} {"c": 2})"), R"({"a": "}\"]{", "b": [1]})");
  // A brace that closes an array closes the array's level only.
  EXPECT_EQ(extract_json_object(R"({"a": [1, 2})"), R"({"a": [1, 2}})");
  EXPECT_FALSE(parse_state(R"({"open_questions": ["a"})"));
  // No object at all: passed on whole.
  EXPECT_EQ(extract_json_object("no json here"), "no json here");
  EXPECT_FALSE(parse_state("no json here"));
}

TEST(DealStateParse, TextAfterTheFirstObjectIsIgnored) {
  auto s = parse_state(R"({"headline": "a"} {"headline": "b"} and more prose)");
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(s->headline, "a");
}

TEST(DealStateParse, ArrayFormReadsMembersInDeclaredOrder) {
  auto s = parse_state(R"(["Head", "won", null, 80, "", "", "", ["no", "", "late"]])");
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(s->headline, "Head");
  EXPECT_EQ(s->health, "won");
  EXPECT_EQ(s->win_probability, 80);
  EXPECT_EQ(s->forecast.reason, "late");
  EXPECT_TRUE(s->people.empty());
  // More elements than members fail.
  std::string too_long = "[";
  for (int i = 0; i < 21; ++i) too_long += i ? ",null" : "null";
  EXPECT_FALSE(parse_state(too_long + "]"));
  // Trailing text after an array reply has nothing to cut it off.
  auto trailing = parse_state(R"(["Head"] trailing)");
  ASSERT_FALSE(trailing);
  EXPECT_NE(trailing.error().message.find("trailing characters at line 1 column 10"), std::string::npos)
      << trailing.error().message;
}

std::string nested(int levels) {
  // The state's object is one level; the rest nest under an unknown key.
  std::string text = "{\"deep\": ";
  for (int i = 1; i < levels; ++i) text += "[";
  for (int i = 1; i < levels; ++i) text += "]";
  return text + "}";
}

TEST(DealStateParse, NestingBudgetIs127Levels) {
  EXPECT_TRUE(parse_state(nested(127)));
  auto deep = parse_state(nested(128));
  ASSERT_FALSE(deep);
  EXPECT_NE(deep.error().message.find("recursion limit exceeded at line 1 column"), std::string::npos)
      << deep.error().message;
}

TEST(DealStateParse, HostileNestingFailsWithoutOverflow) {
  // 100,000 opening brackets, cut off: extraction appends as many closers,
  // reading stops at the budget.
  const std::string reply = "{\"x\": " + std::string(100000, '[');
  auto s = parse_state(reply);
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().message.find("recursion limit exceeded"), std::string::npos) << s.error().message;
  auto objects = parse_state(std::string(100000, '{'));
  ASSERT_FALSE(objects);
}

// ---------------------------------------------------------------------------
// Member rules.

struct MemberCase {
  std::string reply;
  std::string error;  // empty: reads
};

TEST(DealStateMembers, WrongTypesFailTheWholeRead) {
  const std::vector<MemberCase> cases = {
      {R"({"win_probability": 62.5})", "invalid type: floating point `62.5`, expected i64"},
      {R"({"win_probability": "62"})", "invalid type: string, expected i64"},
      {R"({"win_probability": 9223372036854775808})", "expected i64"},
      {R"({"win_probability": true})", "invalid type: boolean `true`, expected i64"},
      {R"({"headline": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"people": ["Ann"]})", "invalid type: string, expected struct Person"},
      {R"({"people": [null]})", "invalid type: null, expected struct Person"},
      {R"({"people": {"name": "Ann"}})", "invalid type: map, expected a sequence"},
      {R"({"open_questions": ["a", null]})", "invalid type: null, expected a string"},
      {R"({"next_step": 5})", "data did not match any variant of untagged enum NextStepWire"},
      {R"({"next_step": {"action": 5}})", "data did not match any variant of untagged enum NextStepWire"},
      {R"({"whats_hurting": [7]})", "data did not match any variant of untagged enum PointWire"},
      {R"({"whats_helping": [{"point": 1}]})", "data did not match any variant of untagged enum PointWire"},
      {R"({"whats_hurting": [null]})", "data did not match any variant of untagged enum PointWire"},
      {R"({"follow_up_draft": ""})", "invalid type: string, expected struct Draft"},
      {R"({"forecast": "soon"})", "invalid type: string, expected struct Forecast"},
      {R"({"forecast": ["yes", "", "", "extra"]})", "invalid length 4, expected struct Forecast with 3 elements"},
      {R"({"commitments": [{"evidence": [{"verified": "yes"}]}]})", "invalid type: string, expected a boolean"},
      {R"({"alerts": [{"type": []}]})", "invalid type: sequence, expected a string"},
      {R"("a string")", "invalid type: string, expected struct DealState"},
  };
  for (const auto& c : cases) {
    auto s = parse_state(c.reply);
    ASSERT_FALSE(s) << c.reply;
    EXPECT_NE(s.error().message.find(c.error), std::string::npos) << c.reply << " -> " << s.error().message;
    EXPECT_NE(s.error().message.find(" at line "), std::string::npos) << s.error().message;
  }
}

TEST(DealStateMembers, NullsAbsencesAndBareSentencesRead) {
  auto s = parse_state(R"({
    "health": null, "Health": "won", "win_probability": null, "people": null,
    "whats_hurting": ["Budget is not approved"], "follow_up_draft": null,
    "unknown_object": {"a": [1, {"b": null}]}, "unknown_array": [[], {}],
    "next_step": ["Call Ann", "she asked", "Friday", "us", null, true],
    "win_probability_typo": "x"
  })");
  ASSERT_TRUE(s) << s.error().message;
  EXPECT_EQ(s->health, "");
  EXPECT_EQ(s->win_probability, 0);
  EXPECT_TRUE(s->people.empty());
  ASSERT_EQ(s->whats_hurting.size(), 1u);
  EXPECT_EQ(s->whats_hurting[0], (Point{"Budget is not approved", "", {}, false}));
  EXPECT_FALSE(s->follow_up_draft);
  EXPECT_EQ(s->next_step.action, "Call Ann");
  EXPECT_EQ(s->next_step.by_when, "Friday");
  EXPECT_TRUE(s->next_step.unsupported);

  auto big = parse_state(R"({"win_probability": 250})");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->win_probability, 250);  // clamped later by normalize

  auto empty = parse_state("{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, DealState{});
}

TEST(DealStateMembers, RepeatedKeyFailsNamingItWithItsPosition) {
  auto s = parse_state("{\"confidence\": \"high\",\n \"headline\": \"x\",\n  \"confidence\": \"low\"}");
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().message.find("duplicate field `confidence` at line 3 column"), std::string::npos)
      << s.error().message;
  // A repeated key nested in a record fails as well; the message places it.
  auto nested_repeat = parse_state("{\"forecast\": {\"reason\": \"a\", \"reason\": \"b\"}}");
  ASSERT_FALSE(nested_repeat);
  EXPECT_NE(nested_repeat.error().message.find("duplicate field `reason` at line 1"), std::string::npos);
}

TEST(DealStateMembers, PositionsNameTheLineOfTheFault) {
  auto s = parse_state("{\n  \"headline\": \"x\",\n  \"people\": [\n    {\"name\": 7}\n  ]\n}");
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().message.find("at line 4 column"), std::string::npos) << s.error().message;
}

TEST(DealStateMembers, RefusalsCarryNothingOfTheReply) {
  for (const char* reply : {R"({"people": ["SECRET-NAME"]})", R"({"headline": "SECRET-NAME)" "\x01" R"("})",
                            R"({"win_probability": "SECRET-NAME"})"}) {
    auto s = parse_state(reply);
    ASSERT_FALSE(s) << reply;
    EXPECT_EQ(s.error().message.find("SECRET"), std::string::npos) << s.error().message;
  }
}

TEST(DealStateMembers, ParsedValuesFollowTheSameRules) {
  using core::json::Value;
  auto ok = read_state(Value::parse(R"({"people": null, "next_step": "Call", "whats_helping": ["Good"]})"));
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->next_step.action, "Call");
  EXPECT_EQ(ok->whats_helping.at(0).point, "Good");

  auto bad = read_state(Value::parse(R"({"win_probability": 62.5})"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "invalid type: floating point `62.5`, expected i64");
  auto wire = read_state(Value::parse(R"({"next_step": 5})"));
  ASSERT_FALSE(wire);
  EXPECT_EQ(wire.error().message, "data did not match any variant of untagged enum NextStepWire");
}

TEST(DealStateWriter, StoredFormRoundTripsAndOmitsEmptyMarks) {
  DealState s;
  s.headline = "h";
  s.win_probability = 40;
  s.whats_helping.push_back(Point{"good", "", {{"E001", "q", true}}, false});
  s.whats_hurting.push_back(Point{"bad", "high", {}, true});
  s.crm_mismatches.push_back(Mismatch{"CRM says Q3", "mail says Q4", {}, false});
  s.next_step.action = "Call";
  auto v = state_to_json(s);
  EXPECT_EQ(v["whats_helping"][0].dump(),
            R"({"evidence":[{"item":"E001","quote":"q","verified":true}],"point":"good"})");
  EXPECT_EQ(v["whats_hurting"][0].dump(), R"({"evidence":[],"point":"bad","severity":"high","unsupported":true})");
  EXPECT_FALSE(v["crm_mismatches"][0].contains("unsupported"));
  EXPECT_TRUE(v["follow_up_draft"].is_null());
  EXPECT_TRUE(v["win_probability"].is_number_integer());
  EXPECT_EQ(v["forecast"].size(), 3u);
  EXPECT_EQ(v["next_step"].size(), 5u);

  auto back = read_state(v);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, s);
}

}  // namespace
}  // namespace parvix::pipelines::deal_read::state
