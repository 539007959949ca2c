#include "parvix/pipelines/types.hpp"

namespace parvix::pipelines {

std::string_view processing_mode_debug(ProcessingMode mode) {
  return mode == ProcessingMode::Llm ? "Llm" : "LocalNlp";
}

std::string_view pipeline_id_word(PipelineId id) {
  return id == PipelineId::RulesFirst ? "rules_first" : "two_graphs";
}

std::expected<PipelineId, std::string> pipeline_id_from_str(std::string_view word) {
  if (word == "rules_first" || word == "p1_rules_first" || word == "p1") return PipelineId::RulesFirst;
  if (word == "two_graphs" || word == "p2_two_graphs" || word == "p2") return PipelineId::TwoGraphs;
  return std::unexpected("Unknown pipeline: " + std::string(word));
}

}  // namespace parvix::pipelines
