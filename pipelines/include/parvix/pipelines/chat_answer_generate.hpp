#pragma once
// One chat answer: the prompts, up to four model calls with at most two rounds
// of keyword searches over the deal corpus that the model may ask for, and the
// validated answer or a grounded fallback of excerpts.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/ai/llm_client.hpp"
#include "parvix/ai/llm_gateway_builder.hpp"
#include "parvix/core/industry_profile.hpp"
#include "parvix/pipelines/chat_answer_prompt.hpp"
#include "parvix/pipelines/chat_answer_validate.hpp"
#include "parvix/pipelines/chat_retrieval_types.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::pipelines::chat::answer {

inline constexpr std::string_view kChatAnswerPipeline = "selection_chat_answer_v1";

// What a corpus search may reach: the chat's store and its scope. A search
// never leaves this scope, whatever the model asks for.
struct SearchContext {
  const store::ValidatedStore* store = nullptr;
  retrieval::types::ChatScope scope;
};

// Keyword hits for `query` inside the scope, best first: the first hit always,
// then more while fewer than `limit` and the running cost (bytes / 4 + 64 per
// hit, the first included) stays within `token_cap`. A store error fails it.
store::StoreResult<std::vector<ChatChunk>> search_corpus_lexical(const SearchContext& context, std::string_view query,
                                                                 std::size_t limit, std::uint64_t token_cap);

struct CallSettings {
  std::optional<std::uint64_t> timeout_secs;
  std::optional<std::uint32_t> max_tokens;
  std::optional<float> temperature;
  std::optional<std::uint32_t> max_retries;
};

struct AnswerRequest {
  std::string question;
  std::vector<ChatChunk> chunks;           // numbered 1..n in the prompt
  std::optional<std::size_t> deep_split;   // leading chunks that form the stable corpus block
  std::vector<ChatHistoryMessage> history;
  std::vector<std::string> commitments;
  PromptContexts contexts;
  std::string instruction_layers;
  core::IndustryProfile industry = core::IndustryProfile::General;
  std::optional<std::string> project_subtype;
  bool single_item = false;
  CallSettings settings;
  // Absent: no corpus search is offered.
  std::optional<SearchContext> search_context;
};

// "v2:<industry>[:<subtype>][:one]".
std::string chat_prompt_version(core::IndustryProfile industry, const std::optional<std::string>& project_subtype,
                                bool single_item);

// Runs the answer with every model call streaming into `sink` (when given); the
// error is the gateway's, unchanged. Blocks the calling thread.
ai::llm::LlmResult<ChatAnswerResult> generate_answer(const AnswerRequest& request, const ai::llm::RoutedGateway& gateway,
                                                     const std::optional<ai::llm::StreamSink>& sink);

}  // namespace parvix::pipelines::chat::answer
