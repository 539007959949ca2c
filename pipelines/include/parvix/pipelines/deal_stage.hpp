#pragma once
// The one ladder of sales stages, its tolerant parser, and the deterministic
// stage proposal from counted late-stage signals.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvix::pipelines::deal_stage {

// In ladder order, which is also the order of the bands.
enum class DealStage { Lead, Qualification, Discovery, Proposal, Negotiation, Contracting, Closed, ClosedLost, Stalled };

// The canonical token: "lead", …, "closed_lost", "stalled".
std::string_view as_str(DealStage stage);

// Stage words and their common synonyms, ignoring surrounding white space,
// letter case and the separators "-", "/" and "_"; none when not recognised.
std::optional<DealStage> from_str(std::string_view text);

// The floor of the stage's win band, 0..1.
double band(DealStage stage);

struct StageSignalInputs {
  std::vector<std::string> covered;  // qualification items the evidence already covers
  std::int64_t proposal_signals = 0;
  std::int64_t negotiation_signals = 0;
  std::int64_t contracting_signals = 0;
  bool late_stage_hint = false;
  bool execution_signal = false;
};

struct StageProposal {
  std::vector<std::string> reasons;
  double floor = 0.0;
  bool execution_signal = false;  // set only on a contracting proposal
  DealStage stage = DealStage::Lead;
};

StageProposal propose_stage(const StageSignalInputs& inputs);

}  // namespace parvix::pipelines::deal_stage
