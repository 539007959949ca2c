#include "parvix/core/deal_scoring.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace parvix::core {
namespace {

using json::from_text;

TEST(DealScoring, BuiltInSettingsWriteAndReadBack) {
  auto builtin = domain::default_deal_scoring_settings();
  auto text = json::to_compact(builtin);
  auto v = json::Value::parse(text);
  EXPECT_EQ(v["active_profile_id"], "balanced");
  ASSERT_EQ(v["profiles"].size(), 1u);
  const auto& p = v["profiles"][0];
  EXPECT_EQ(p["profile_id"], "balanced");
  EXPECT_EQ(p["label"], "Balanced");
  EXPECT_EQ(p["enabled"], true);
  EXPECT_EQ(p["stage_overrides"], json::Value::array());
  ASSERT_EQ(p["default_weights"].size(), 5u);
  for (auto dim : kDealScoreDimensions) EXPECT_EQ(p["default_weights"][std::string(dim)], 1.0) << dim;
  // Keys of each record come in declared order.
  EXPECT_TRUE(text.starts_with(R"({"active_profile_id":"balanced","profiles":[{"profile_id":"balanced","label":)"));

  auto back = from_text<DealScoringSettings>(text);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, builtin);
}

TEST(DealScoring, MissingKeysAndUnknownKeys) {
  auto no_active = from_text<DealScoringSettings>(R"({"profiles":[]})");
  ASSERT_FALSE(no_active);
  EXPECT_EQ(no_active.error().message, "missing field `active_profile_id`");

  auto only_active = from_text<DealScoringSettings>(R"({"active_profile_id":"x"})");
  ASSERT_TRUE(only_active);
  EXPECT_TRUE(only_active->profiles.empty());

  auto profile = from_text<DealScoringProfile>(R"({"profile_id":"p","label":"P","comment":"gone"})");
  ASSERT_TRUE(profile);
  EXPECT_FALSE(profile->enabled);
  EXPECT_TRUE(profile->default_weights.empty());
  EXPECT_TRUE(profile->stage_overrides.empty());
  EXPECT_EQ(json::to_compact(*profile),
            R"({"profile_id":"p","label":"P","enabled":false,"default_weights":{},"stage_overrides":[]})");

  auto no_label = from_text<DealScoringProfile>(R"({"profile_id":"p"})");
  ASSERT_FALSE(no_label);
  EXPECT_EQ(no_label.error().message, "missing field `label`");

  auto stage = from_text<DealScoringStageOverride>(R"({"stage_match":"negot"})");
  ASSERT_TRUE(stage);
  EXPECT_TRUE(stage->weights.empty());
  auto no_match = from_text<DealScoringStageOverride>(R"({"weights":{}})");
  ASSERT_FALSE(no_match);
  EXPECT_EQ(no_match.error().message, "missing field `stage_match`");
}

TEST(DealScoring, WeightMapsTakeIntegersAndTheLaterRepeatedKey) {
  auto stage = from_text<DealScoringStageOverride>(R"({"stage_match":"x","weights":{"a":2,"a":3.5,"b":1}})");
  ASSERT_TRUE(stage) << stage.error().message;
  EXPECT_EQ(stage->weights.at("a"), 3.5);
  EXPECT_EQ(stage->weights.at("b"), 1.0);
  EXPECT_FALSE(from_text<DealScoringStageOverride>(R"({"stage_match":"x","weights":{"a":"2"}})"));
  EXPECT_FALSE(from_text<DealScoringProfile>(R"({"profile_id":"p","label":"P","enabled":1})"));
  auto dup = from_text<DealScoringProfile>(R"({"profile_id":"p","label":"P","label":"Q"})");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message, "duplicate field `label`");
}

TEST(DealScoring, ParamOverrideWritesOnlyPresentFields) {
  for (const char* text : {"{}", R"({"critical_gap_penalty":null,"max_critical_penalty":null,"clean_ceiling":null,
      "ceiling_per_gap_drop":null,"ceiling_floor":null,"rag_red_below":null,"rag_green_at":null,
      "stale_days_default":null,"stale_days_late":null})"}) {
    auto o = from_text<ScoringParamOverride>(text);
    ASSERT_TRUE(o) << text;
    EXPECT_EQ(*o, ScoringParamOverride{});
    EXPECT_EQ(json::to_compact(*o), "{}");
  }
  auto green = from_text<ScoringParamOverride>(R"({"rag_green_at":65})");
  ASSERT_TRUE(green);
  EXPECT_EQ(json::to_compact(*green), R"({"rag_green_at":65.0})");

  EXPECT_EQ(from_text<ScoringParamOverride>(R"({"stale_days_late":45})")->stale_days_late, 45);
  for (const char* bad : {R"({"stale_days_late":45.0})", R"({"stale_days_late":4.5e1})", R"({"stale_days_default":3e1})",
                          R"({"stale_days_late":9223372036854775808})", R"({"rag_green_at":"65"})"})
    EXPECT_FALSE(from_text<ScoringParamOverride>(bad)) << bad;
}

TEST(DealScoring, EffectivePulseParamsLayerIndustryThenSubtype) {
  ScoringParamOverrides overrides;
  overrides["sales"].rag_green_at = 75;
  overrides["sales"].stale_days_late = 60;
  overrides["sales:renewal"].rag_green_at = 80;
  overrides["sales:renewal"].stale_days_late = -3;  // out of range: the industry value stays
  std::optional<ScoringParamOverrides> held = overrides;

  auto renewal = domain::effective_pulse_params(held, "sales", "renewal");
  EXPECT_EQ(renewal.rag_green_at, 80);
  EXPECT_EQ(renewal.stale_days_late, 60);

  auto other = domain::effective_pulse_params(held, "sales", "  new business ");
  EXPECT_EQ(other.rag_green_at, 75);
  EXPECT_EQ(other.stale_days_late, 60);

  auto legal = domain::effective_pulse_params(held, "legal", std::nullopt);
  EXPECT_EQ(legal, PulseParams{});
  EXPECT_EQ(legal.rag_green_at, 70);
  EXPECT_EQ(legal.stale_days_late, 45);

  // A blank subtype uses the industry entry alone; subtype case matters.
  EXPECT_EQ(domain::effective_pulse_params(held, "sales", " \t").rag_green_at, 75);
  EXPECT_EQ(domain::effective_pulse_params(held, "sales", "Renewal").rag_green_at, 75);
  EXPECT_EQ(domain::effective_pulse_params(std::nullopt, "sales", "renewal"), PulseParams{});
}

TEST(DealScoring, OutOfRangeOverrideFieldsAreIgnored) {
  ScoringParamOverrides overrides;
  auto& o = overrides["sales"];
  o.rag_green_at = 150;
  o.critical_gap_penalty = -1;
  o.max_critical_penalty = std::numeric_limits<double>::infinity();
  o.clean_ceiling = 1.0;  // inclusive bound
  o.ceiling_floor = std::nan("");
  o.stale_days_default = 0;
  auto p = domain::effective_pulse_params(overrides, "sales", std::nullopt);
  PulseParams builtin;
  EXPECT_EQ(p.rag_green_at, builtin.rag_green_at);
  EXPECT_EQ(p.critical_gap_penalty, builtin.critical_gap_penalty);
  EXPECT_EQ(p.max_critical_penalty, builtin.max_critical_penalty);
  EXPECT_EQ(p.clean_ceiling, 1.0);
  EXPECT_EQ(p.ceiling_floor, builtin.ceiling_floor);
  EXPECT_EQ(p.stale_days_default, builtin.stale_days_default);
}

TEST(DealScoring, RagAndStalenessBoundaries) {
  PulseParams p;
  EXPECT_EQ(p.rag(39.99, false), RagStatus::Red);
  EXPECT_EQ(p.rag(40.0, false), RagStatus::Amber);  // exactly the red bound is not red
  EXPECT_EQ(p.rag(70.0, false), RagStatus::Green);
  EXPECT_EQ(p.rag(90.0, true), RagStatus::Amber);
  EXPECT_FALSE(p.is_stale(45, true));  // exactly the limit is not stale
  EXPECT_TRUE(p.is_stale(46, true));
  EXPECT_TRUE(p.is_stale(31, false));
  EXPECT_FALSE(p.is_stale(std::nullopt, false));
}

DealScoringProfile profile(std::string id, bool enabled, std::vector<DealScoringStageOverride> stages = {}) {
  DealScoringProfile p;
  p.profile_id = std::move(id);
  p.label = p.profile_id;
  p.enabled = enabled;
  p.default_weights = {{"sentiment_health", 2.0}};
  p.stage_overrides = std::move(stages);
  return p;
}

TEST(DealScoring, ChosenProfileFallsBackToTheFirstEnabled) {
  DealScoringSettings s;
  s.active_profile_id = "a";
  s.profiles = {profile("a", false), profile("b", true), profile("c", true)};
  auto w = domain::resolve_deal_scoring_weights(s, std::nullopt);
  EXPECT_EQ(w.profile_id, "b");
  EXPECT_EQ(w.weight("sentiment_health"), 2.0);
  EXPECT_EQ(w.weight("activity_coverage"), 1.0);

  s.profiles = {profile("a", false)};
  auto none = domain::resolve_deal_scoring_weights(s, "Negotiation");
  EXPECT_FALSE(none.profile_id);
  for (auto dim : kDealScoreDimensions) EXPECT_EQ(none.weight(dim), 1.0);

  s.profiles.clear();  // empty list: the built-in profile
  EXPECT_EQ(domain::resolve_deal_scoring_weights(s, std::nullopt).profile_id, "balanced");
}

TEST(DealScoring, FirstMatchingStageOverrideApplies) {
  DealScoringStageOverride blank{" ", {{"issue_execution", 9.0}}};
  DealScoringStageOverride negot{" NEGOT ", {{"issue_execution", 25.0}, {"stakeholder_coverage", -2.0}}};
  DealScoringStageOverride review{"review", {{"issue_execution", 3.0}}};
  DealScoringSettings s;
  s.active_profile_id = "p";
  s.profiles = {profile("p", true, {blank, negot, review})};

  auto w = domain::resolve_deal_scoring_weights(s, "Negotiation/Review");
  EXPECT_EQ(w.weights.at("issue_execution"), 25.0);  // stored as given
  EXPECT_EQ(w.weight("issue_execution"), 10.0);       // clamped when used
  EXPECT_EQ(w.weight("stakeholder_coverage"), 1.0);   // negative weight not applied

  auto only_review = domain::resolve_deal_scoring_weights(s, "Legal review");
  EXPECT_EQ(only_review.weight("issue_execution"), 3.0);
  EXPECT_EQ(domain::resolve_deal_scoring_weights(s, "Discovery").weight("issue_execution"), 1.0);
}

}  // namespace
}  // namespace parvix::core
