#pragma once
// Small shared words of the mail pipeline framework.
#include <expected>
#include <string>
#include <string_view>

namespace parvix::pipelines {

// Model-based or local rule-based processing of a pipeline run.
enum class ProcessingMode { Llm, LocalNlp };

// Diagnostic form: "Llm" or "LocalNlp".
std::string_view processing_mode_debug(ProcessingMode mode);

enum class PipelineId { RulesFirst, TwoGraphs };

// Canonical word: "rules_first" or "two_graphs".
std::string_view pipeline_id_word(PipelineId id);

// Accepts "rules_first", "p1_rules_first", "p1", "two_graphs", "p2_two_graphs"
// and "p2", exactly; anything else is "Unknown pipeline: <word>".
std::expected<PipelineId, std::string> pipeline_id_from_str(std::string_view word);

}  // namespace parvix::pipelines
