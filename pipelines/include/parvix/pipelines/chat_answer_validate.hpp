#pragma once
// The answer the chat shows and stores: blocks (also from XML-style markup in
// the answer text), cleaned prose and citations resolved against the chunks
// that were in the prompt; and the fallback answer of excerpts when the model fails.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/pipelines/chat_answer_parse.hpp"
#include "parvix/pipelines/chat_retrieval_types.hpp"

namespace parvix::pipelines::chat::answer {

using retrieval::types::ChatChunk;

// One accepted citation: the chunk it resolved to and the marker used in the prose.
struct CitationMapEntry {
  std::string chunk_id;
  std::optional<std::string> title;
  std::uint32_t marker = 0;
  bool operator==(const CitationMapEntry&) const = default;
};

struct ChatAnswerResult {
  std::string answer;
  std::vector<std::string> cited_chunk_ids;    // in acceptance order
  std::vector<CitationMapEntry> citation_map;  // same order
  std::vector<ContentBlock> content_blocks;
  std::vector<ChatChunk> search_chunks;  // filled by the answer loop, never here
  bool operator==(const ChatAnswerResult&) const = default;
};

// None when the answer has neither prose nor blocks. `chunks` are the prompt's
// chunks in the order that numbered them.
std::optional<ChatAnswerResult> validate_answer(const LlmAnswer& answer, const std::vector<ChatChunk>& chunks);

// Excerpts of the first three chunks under a fixed apology, each cited.
ChatAnswerResult fallback_answer(const std::vector<ChatChunk>& chunks, std::optional<std::string_view> reason);

std::string strip_xml_tags(std::string_view text);
// name="value" pairs, values as written; a repeated name keeps its last value.
std::map<std::string, std::string> parse_xml_attrs(std::string_view attributes);

}  // namespace parvix::pipelines::chat::answer
