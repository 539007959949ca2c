#pragma once
// The two texts of one chat answer call: the system prompt (grounding rules,
// response format, persona) and the user prompt (context sections, numbered
// chunks, question), with the small text helpers the answer loop uses around them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parvix/core/industry_profile.hpp"
#include "parvix/pipelines/chat_retrieval_types.hpp"

namespace parvix::pipelines::chat::answer {

using retrieval::types::ChatChunk;
using retrieval::types::GraphContext;
using retrieval::types::StructuredContext;

// One earlier message of the conversation, oldest first.
struct ChatHistoryMessage {
  std::string role;
  std::string content;
  bool operator==(const ChatHistoryMessage&) const = default;
};

// How the prompt reads the two context records. Chat retrieval owns their
// emptiness test and renderings and supplies them through this interface.
class ContextRenderer {
 public:
  virtual ~ContextRenderer() = default;
  virtual bool structured_is_empty(const StructuredContext& context) const = 0;
  // None when no rendering is available: the section is then left out.
  virtual std::optional<std::string> render_structured(const StructuredContext& context) const = 0;
  virtual std::optional<std::string> render_graph(const GraphContext& context) const = 0;
};

// For builds without the retrieval renderers: both context sections are left
// out (logged once), never replaced by an invented text.
const ContextRenderer& unavailable_context_renderer();

// The optional context pieces of a user prompt; null pointers and an absent
// reference leave their sections out.
struct PromptContexts {
  const GraphContext* graph = nullptr;
  const StructuredContext* structured = nullptr;
  std::optional<std::string> reference;
  const ContextRenderer* renderer = nullptr;  // null: unavailable_context_renderer()
};

// Appends the chunk under its citation number.
void render_chunk(std::string& out, std::size_t number, const ChatChunk& chunk);

std::string build_prompt(std::string_view question, const std::vector<ChatChunk>& chunks,
                         const std::vector<ChatHistoryMessage>& history, const std::vector<std::string>& commitments,
                         const PromptContexts& contexts);

struct DeepPrompt {
  std::string question_block;  // the user prompt; extra chunks numbered after the base ones
  std::string corpus_block;    // "CHUNKS:" and the base chunks only, stable from turn to turn
};

DeepPrompt build_prompt_deep(std::string_view question, const std::vector<ChatChunk>& base_chunks,
                             const std::vector<ChatChunk>& extra_chunks, const std::vector<ChatHistoryMessage>& history,
                             const std::vector<std::string>& commitments, const PromptContexts& contexts);

std::string build_chat_system_prompt(std::string_view leading_text, core::IndustryProfile profile,
                                     std::optional<std::string_view> matter_subtype, bool pinned_to_one_item);

struct FewShotExample {
  std::string question;
  std::string answer;
};

// None without an example or when its question or answer is blank.
std::optional<std::string> render_few_shot_block(const std::optional<FewShotExample>& example);

// The block goes in front of the prompt's closing question section; a prompt
// that does not end with that section gets the block appended after a blank line.
std::string insert_before_question(std::string_view prompt, std::string_view question, std::string_view block);

// At most `max_bytes` bytes cut back to a character boundary, then "…".
std::string truncate(std::string_view text, std::size_t max_bytes);

// PARVIX_CHAT_SEARCH_TOKENS when it reads as a whole number of at least 2000, else 16000.
std::uint64_t search_total_token_budget();

}  // namespace parvix::pipelines::chat::answer
