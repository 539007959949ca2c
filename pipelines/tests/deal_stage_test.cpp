#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "parvix/pipelines/deal_read_stage_token.hpp"
#include "parvix/pipelines/deal_stage.hpp"

namespace parvix::pipelines {
namespace {

using deal_stage::DealStage;

TEST(DealStageWords, ParsesTokensAndSynonyms) {
  struct Case {
    const char* text;
    std::optional<DealStage> want;
  };
  const std::vector<Case> cases = {
      {" Closed-Won ", DealStage::Closed},
      {"CLOSED_LOST", DealStage::ClosedLost},
      {"on-hold", DealStage::Stalled},
      {"verbal commit", DealStage::Contracting},
      {"Needs/Analysis", DealStage::Discovery},
      {"poc", DealStage::Proposal},
      {"needs", DealStage::Discovery},
      {"disqualified", DealStage::ClosedLost},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"proposal sent", std::nullopt},
      {"negotiating", std::nullopt},
      {"closed  won", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(deal_stage::from_str(c.text), c.want) << "'" << c.text << "'";

  const std::vector<DealStage> ladder = {DealStage::Lead,        DealStage::Qualification, DealStage::Discovery,
                                         DealStage::Proposal,    DealStage::Negotiation,   DealStage::Contracting,
                                         DealStage::Closed,      DealStage::ClosedLost,    DealStage::Stalled};
  const std::vector<double> bands = {0.05, 0.15, 0.28, 0.45, 0.6, 0.8, 1.0, 0.0, 0.0};
  for (std::size_t i = 0; i < ladder.size(); ++i) {
    EXPECT_EQ(deal_stage::from_str(deal_stage::as_str(ladder[i])), ladder[i]) << deal_stage::as_str(ladder[i]);
    EXPECT_EQ(deal_stage::band(ladder[i]), bands[i]);
  }
  EXPECT_EQ(deal_stage::as_str(DealStage::ClosedLost), "closed_lost");
}

TEST(DealStageProposal, FirstApplyingRuleWins) {
  using deal_stage::StageSignalInputs;
  struct Case {
    const char* name;
    StageSignalInputs in;
    DealStage stage;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"two contracting", {{}, 0, 0, 2, false, true}, DealStage::Contracting, "contracting EXECUTION signals \u00d72"},
      {"one contracting alone", {{"Identify Pain"}, 0, 0, 1, false, true}, DealStage::Qualification,
       "early qualification signals"},
      {"one negotiation with hint", {{}, 0, 1, 1, true, false}, DealStage::Negotiation,
       "negotiation signals \u00d71 (pricing/redline/review)"},
      {"hint alone", {{}, 0, 0, 0, true, false}, DealStage::Proposal, "proposal/quote/demo sent"},
      {"one negotiation", {{}, 0, 1, 0, false, false}, DealStage::Lead, "no qualification/late-stage signals yet"},
      {"decision criteria alone", {{"m: decision criteria"}, 0, 0, 0, false, false}, DealStage::Discovery,
       "pain/requirements + champion or decision process"},
      {"champion alone", {{"CHAMPION identified"}, 0, 0, 0, false, false}, DealStage::Qualification,
       "early qualification signals"},
      {"decision process alone", {{"Decision Process"}, 0, 0, 0, false, false}, DealStage::Lead,
       "no qualification/late-stage signals yet"},
      {"metrics and champion", {{"metrics", "Champion"}, 0, 0, 0, false, false}, DealStage::Discovery,
       "pain/requirements + champion or decision process"},
  };
  for (const auto& c : cases) {
    auto p = deal_stage::propose_stage(c.in);
    EXPECT_EQ(p.stage, c.stage) << c.name;
    EXPECT_EQ(p.reasons, std::vector<std::string>{c.reason}) << c.name;
    EXPECT_EQ(p.floor, deal_stage::band(c.stage)) << c.name;
    EXPECT_EQ(p.execution_signal, c.stage == DealStage::Contracting && c.in.execution_signal) << c.name;
  }
}

TEST(DealReadStageToken, HealthFirstThenLeftmostStageWord) {
  struct Case {
    const char* health;
    const char* evidenced;
    std::optional<std::string> want;
  };
  const std::vector<Case> cases = {
      {"won", "verbal commit before signature", "closed"},
      {"at_risk", "verbal commit before signature", "contracting"},
      {"lost", "", "closed_lost"},
      {"stalled", "pricing", "stalled"},
      {"Won", "", std::nullopt},  // health words are exact
      {"on_track", "Evaluation underway; pricing talks next month", "proposal"},
      {"", "Commercial terms and the PURCHASE ORDER", "negotiation"},
      {"", "waiting on the purchase order", "contracting"},
      {"", "Discovery call done", "discovery"},
      {"", "prospecting", "lead"},
      {"", "still qualifying", "qualification"},
      {"", "demoed twice", "proposal"},
      {"", "deal requalified last week", std::nullopt},
      {"", "proposals out", std::nullopt},
      {"", "", std::nullopt},
  };
  for (const auto& c : cases) {
    deal_read::state::DealState s;
    s.health = c.health;
    s.stage_evidenced = c.evidenced;
    EXPECT_EQ(deal_read::stage_token(s), c.want) << c.health << " / " << c.evidenced;
  }
}

}  // namespace
}  // namespace parvix::pipelines
