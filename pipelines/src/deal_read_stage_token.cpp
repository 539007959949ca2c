// The stage token of a finished read.
#include <string_view>

#include "parvix/core/regex.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/pipelines/deal_read_stage_token.hpp"
#include "parvix/pipelines/deal_stage.hpp"

namespace parvix::pipelines::deal_read {

namespace {

const core::Regex& stage_words() {
  static const core::Regex re = core::Regex::fixed(
      "(?i)\\b(contract\\w*|paper|signature|procurement|purchase order|negotiat\\w*|commercial|pricing|proposal|"
      "selection|selected|evaluat\\w*|pilot|proof of concept|poc|demo\\w*|discovery|qualif\\w*|prospect\\w*)\\b");
  return re;
}

deal_stage::DealStage stage_of_word(std::string_view w) {
  using deal_stage::DealStage;
  if (w.starts_with("contract") || w == "paper" || w == "signature" || w == "procurement" || w == "purchase order")
    return DealStage::Contracting;
  if (w.starts_with("negotiat") || w == "commercial" || w == "pricing") return DealStage::Negotiation;
  if (w == "discovery") return DealStage::Discovery;
  if (w.starts_with("qualif")) return DealStage::Qualification;
  if (w.starts_with("prospect")) return DealStage::Lead;
  // proposal, selection, selected, pilot, proof of concept, poc, evaluat…, demo…
  return DealStage::Proposal;
}

}  // namespace

std::optional<std::string> stage_token(const state::DealState& state) {
  if (state.health == "lost") return std::string(deal_stage::as_str(deal_stage::DealStage::ClosedLost));
  if (state.health == "won") return std::string(deal_stage::as_str(deal_stage::DealStage::Closed));
  if (state.health == "stalled") return std::string(deal_stage::as_str(deal_stage::DealStage::Stalled));

  auto match = stage_words().find(state.stage_evidenced);
  if (!match) return std::nullopt;
  return std::string(deal_stage::as_str(stage_of_word(core::unicode::to_lower(match->text()))));
}

}  // namespace parvix::pipelines::deal_read
