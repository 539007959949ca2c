#pragma once
// Reading a chat model's reply: the JSON answer through a ladder of ever more
// tolerant attempts (fences, surrounding prose, common syntax slips, a cut-off
// object, plain prose), and the small JSON request for more corpus searches.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/json.hpp"
#include "parvix/store/content_blocks.hpp"

namespace parvix::pipelines::chat::answer {

using store::types::chat::ContentBlock;

// One citation as the model wrote it; also readable as [marker, chunk_id].
struct LlmCitation {
  std::uint32_t marker = 0;
  std::string chunk_id;

  static constexpr std::string_view json_name = "LlmCitation";
  static constexpr bool json_array_form = true;
  void read_json(core::json::ObjectReader& r);
  bool operator==(const LlmCitation&) const = default;
};

// The model's answer as read; also readable as [answer, citations(, content_blocks)].
struct LlmAnswer {
  std::string answer;
  std::vector<LlmCitation> citations;
  std::vector<ContentBlock> content_blocks;

  static constexpr std::string_view json_name = "LlmAnswer";
  static constexpr bool json_array_form = true;
  void read_json(core::json::ObjectReader& r);
  bool operator==(const LlmAnswer&) const = default;
};

// None when the reply is empty, echoes the prompt, or cannot be read at all.
std::optional<LlmAnswer> parse_answer(std::string_view reply);

// One to three queries of a {"search_queries": [...]} request; none when the
// reply is no such request or also carries an answer.
std::optional<std::vector<std::string>> parse_search_request(std::string_view reply);

// The content of the first markdown code fence, trimmed; the trimmed text when it has none.
std::string strip_markdown_fences(std::string_view text);

// The first complete top-level {...} of the text; braces inside strings do not count.
std::optional<std::string> extract_first_json_object(std::string_view text);

// Typographic quotes made plain and commas before a closing bracket or brace removed.
std::string repair_common_json_syntax(std::string_view text);

// The fragment read as the body of a JSON string, or unchanged when it is not one.
std::string decode_json_escaped_fragment(std::string_view fragment);

}  // namespace parvix::pipelines::chat::answer
