// The stage ladder, its word table and the deterministic stage proposal.
#include "parvix/pipelines/deal_stage.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "parvix/core/unicode.hpp"

namespace parvix::pipelines::deal_stage {

namespace {

struct StageWords {
  DealStage stage;
  std::string_view token;
  double band;
  std::array<std::string_view, 9> words;
};

constexpr std::array<StageWords, 9> kStages{{
    {DealStage::Lead, "lead", 0.05, {"lead", "new", "prospect", "prospecting"}},
    {DealStage::Qualification, "qualification", 0.15, {"qualify", "qualified", "qualifying", "qualification"}},
    {DealStage::Discovery, "discovery", 0.28, {"discovery", "needs", "needs analysis", "scope", "scoping"}},
    {DealStage::Proposal,
     "proposal",
     0.45,
     {"proposal", "proposal evaluation", "eval", "evaluation", "demo", "pilot", "poc"}},
    {DealStage::Negotiation, "negotiation", 0.6, {"negotiate", "negotiation", "negotiation review", "pricing"}},
    {DealStage::Contracting,
     "contracting",
     0.8,
     {"contracting", "contract", "contract sent", "paper", "paper process", "procurement", "verbal", "verbal commit",
      "commit"}},
    {DealStage::Closed, "closed", 1.0, {"closed", "won", "closed won", "close won"}},
    {DealStage::ClosedLost, "closed_lost", 0.0, {"closed lost", "close lost", "lost", "dead", "disqualified"}},
    {DealStage::Stalled, "stalled", 0.0, {"stalled", "hold", "on hold", "parked", "paused"}},
}};

const StageWords& entry(DealStage stage) { return kStages[static_cast<std::size_t>(stage)]; }

bool contains_any(const std::string& item, std::initializer_list<std::string_view> keys) {
  for (auto key : keys)
    if (item.find(key) != std::string::npos) return true;
  return false;
}

StageProposal proposal(DealStage stage, std::string reason) {
  StageProposal out;
  out.stage = stage;
  out.floor = band(stage);
  out.reasons.push_back(std::move(reason));
  return out;
}

}  // namespace

std::string_view as_str(DealStage stage) { return entry(stage).token; }

double band(DealStage stage) { return entry(stage).band; }

std::optional<DealStage> from_str(std::string_view text) {
  std::string word = core::unicode::to_lower(core::unicode::trim(text));
  for (auto& ch : word)
    if (ch == '-' || ch == '/' || ch == '_') ch = ' ';
  const std::string_view key = core::unicode::trim(word);
  if (key.empty()) return std::nullopt;
  for (const auto& stage : kStages)
    for (auto w : stage.words)
      if (!w.empty() && w == key) return stage.stage;
  return std::nullopt;
}

StageProposal propose_stage(const StageSignalInputs& in) {
  bool champion = false, decision = false, pain = false;
  for (const auto& item : in.covered) {
    const std::string upper = core::unicode::to_upper(item);
    champion = champion || contains_any(upper, {"CHAMPION"});
    decision = decision || contains_any(upper, {"DECISION PROCESS", "DECISION CRITERIA"});
    pain = pain || contains_any(upper, {"IDENTIFY PAIN", "METRICS", "CURRENT SOLUTION", "DECISION CRITERIA"});
  }

  if (in.contracting_signals >= 2) {
    auto out = proposal(DealStage::Contracting,
                        fmt::format("contracting EXECUTION signals \u00d7{}", in.contracting_signals));
    out.execution_signal = in.execution_signal;
    return out;
  }
  if (in.negotiation_signals >= 2 || (in.negotiation_signals == 1 && in.late_stage_hint))
    return proposal(DealStage::Negotiation,
                    fmt::format("negotiation signals \u00d7{} (pricing/redline/review)", in.negotiation_signals));
  if (in.proposal_signals >= 1 || in.late_stage_hint) return proposal(DealStage::Proposal, "proposal/quote/demo sent");
  if (pain && (champion || decision))
    return proposal(DealStage::Discovery, "pain/requirements + champion or decision process");
  if (!pain && !champion) return proposal(DealStage::Lead, "no qualification/late-stage signals yet");
  return proposal(DealStage::Qualification, "early qualification signals");
}

}  // namespace parvix::pipelines::deal_stage
