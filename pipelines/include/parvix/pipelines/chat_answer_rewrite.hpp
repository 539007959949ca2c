#pragma once
// Turning a vague follow-up ("what about them?") into a self-contained question
// for retrieval with one short model call; other questions pass through.
#include <string>
#include <string_view>
#include <vector>

#include "parvix/ai/llm_gateway_builder.hpp"
#include "parvix/pipelines/chat_answer_prompt.hpp"

namespace parvix::pipelines::chat::answer {

inline constexpr std::string_view kQueryRewritePipeline = "chat_query_rewrite_v1";
inline constexpr std::string_view kQueryRewriteVersion = "v1";

// Whether the question is short and leans on earlier turns (without looking at history).
bool is_vague_follow_up(std::string_view question);

// The text to retrieve with: the model's rewrite, or the question unchanged
// (no history, not vague, a failed call, an empty or unchanged reply). Never fails.
std::string rewrite_query_for_retrieval(std::string_view question, const std::vector<ChatHistoryMessage>& history,
                                        const ai::llm::RoutedGateway& gateway);

}  // namespace parvix::pipelines::chat::answer
