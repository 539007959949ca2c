// Reading a chat reply into an answer or a search request, with the JSON repair ladder.
#include "parvix/pipelines/chat_answer_parse.hpp"

#include "chat_answer_regex.hpp"
#include "parvix/core/unicode.hpp"

namespace parvix::pipelines::chat::answer {

namespace {

namespace uni = core::unicode;

constexpr std::size_t kMaxSearchQueries = 3;
constexpr std::size_t kMaxQueryChars = 200;
constexpr std::size_t kChunkIdEchoes = 3;

const core::Regex& trailing_comma_re() {
  static const core::Regex re = reply_pattern(R"(,(\s*[\]}]))");
  return re;
}

// The possessive repeats match exactly what `((?:[^"\\]|\\.)*)` matches (the
// string body can end only at an unescaped quote), without leaving one
// backtracking point per character, so a long answer stays under the depth limit.
const core::Regex& answer_field_re() {
  static const core::Regex re = reply_pattern(R"re("answer"\s*:\s*"((?:[^"\\]++|\\.)*+)")re");
  return re;
}

std::optional<LlmAnswer> read_answer(std::string_view text) {
  auto answer = core::json::from_text<LlmAnswer>(text);
  if (!answer) return std::nullopt;
  return std::move(*answer);
}

std::size_t count_occurrences(std::string_view text, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// A reply that repeats the prompt's own layout instead of answering.
bool echoes_prompt(std::string_view lowered) {
  if (lowered.find("conversation history") != std::string_view::npos && lowered.find("chunks:") != std::string_view::npos)
    return true;
  return count_occurrences(lowered, "chunk_id:") >= kChunkIdEchoes;
}

void replace_every(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t last = 0;
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, last)) {
    out.append(text, last, at - last);
    out += to;
    last = at + from.size();
  }
  out.append(text, last);
  text = std::move(out);
}

std::optional<core::json::Value> read_value_leniently(std::string_view text) {
  if (auto doc = core::json::parse(text)) return std::move(doc->root);
  if (auto doc = core::json::parse(repair_common_json_syntax(text))) return std::move(doc->root);
  return std::nullopt;
}

enum class SearchVerdict { Queries, Answered, NotARequest };

SearchVerdict read_search_candidate(const core::json::Value& value, std::vector<std::string>& queries) {
  if (!value.is_object()) return SearchVerdict::NotARequest;
  auto list = value.find("search_queries");
  if (list == value.end() || !list->is_array()) return SearchVerdict::NotARequest;
  auto answer = value.find("answer");
  if (answer != value.end() && answer->is_string() && !uni::trim(answer->get_ref<const std::string&>()).empty())
    return SearchVerdict::Answered;
  for (const auto& item : *list) {
    if (!item.is_string()) continue;
    auto query = uni::trim(item.get_ref<const std::string&>());
    if (query.empty()) continue;
    queries.emplace_back(uni::prefix_chars(query, kMaxQueryChars));
    if (queries.size() == kMaxSearchQueries) break;
  }
  return queries.empty() ? SearchVerdict::NotARequest : SearchVerdict::Queries;
}

}  // namespace

void LlmCitation::read_json(core::json::ObjectReader& r) { r.required("marker", marker).required("chunk_id", chunk_id); }

void LlmAnswer::read_json(core::json::ObjectReader& r) {
  r.required("answer", answer).required("citations", citations).defaulted("content_blocks", content_blocks, true);
}

std::string strip_markdown_fences(std::string_view text) {
  auto trimmed = uni::trim(text);
  auto fence = trimmed.find("```");
  if (fence == std::string_view::npos) return std::string(trimmed);
  auto content = trimmed.substr(fence + 3);
  if (auto line_end = content.find('\n'); line_end != std::string_view::npos) content = content.substr(line_end + 1);
  if (auto closing = content.find("```"); closing != std::string_view::npos) content = content.substr(0, closing);
  return std::string(uni::trim(content));
}

std::optional<std::string> extract_first_json_object(std::string_view text) {
  bool in_string = false;
  bool escaped = false;
  std::size_t depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '{') {
      if (depth == 0) start = i;
      ++depth;
    } else if (c == '}') {
      if (depth == 1) return std::string(text.substr(start, i - start + 1));
      if (depth > 1) --depth;
    }
  }
  return std::nullopt;
}

std::string repair_common_json_syntax(std::string_view text) {
  std::string out(text);
  replace_every(out, "\u201C", "\"");
  replace_every(out, "\u201D", "\"");
  replace_every(out, "\u2018", "'");
  replace_every(out, "\u2019", "'");
  return trailing_comma_re().replace_all(out, [](const core::RegexMatch& m) { return std::string(m.group(1)); });
}

std::string decode_json_escaped_fragment(std::string_view fragment) {
  std::string quoted;
  quoted.reserve(fragment.size() + 2);
  quoted += '"';
  quoted += fragment;
  quoted += '"';
  auto doc = core::json::parse(quoted);
  if (!doc || !doc->root.is_string()) return std::string(fragment);
  return doc->root.get<std::string>();
}

std::optional<LlmAnswer> parse_answer(std::string_view reply) {
  std::string s = strip_markdown_fences(valid_utf8(reply));
  if (auto answer = read_answer(s)) return answer;

  if (auto object = extract_first_json_object(s)) {
    if (auto answer = read_answer(*object)) return answer;
    std::string repaired = repair_common_json_syntax(*object);
    if (repaired != *object) {
      if (auto answer = read_answer(repaired)) return answer;
    }
  }

  // The prose of a JSON reply broken elsewhere, for example cut off at the token limit.
  if (auto field = answer_field_re().find(s)) {
    std::string decoded = decode_json_escaped_fragment(field->group(1));
    if (!uni::trim(decoded).empty()) return LlmAnswer{std::move(decoded), {}, {}};
  }

  auto prose = uni::trim(s);
  if (prose.empty()) return std::nullopt;
  if (echoes_prompt(uni::to_lower(prose))) return std::nullopt;
  return LlmAnswer{std::string(prose), {}, {}};
}

std::optional<std::vector<std::string>> parse_search_request(std::string_view reply) {
  std::string s = strip_markdown_fences(valid_utf8(reply));
  std::vector<std::string> candidates{std::string(uni::trim(s))};
  if (auto object = extract_first_json_object(s)) candidates.emplace_back(uni::trim(*object));
  for (const auto& candidate : candidates) {
    if (candidate.empty()) continue;
    auto value = read_value_leniently(candidate);
    if (!value) continue;
    std::vector<std::string> queries;
    switch (read_search_candidate(*value, queries)) {
      case SearchVerdict::Queries: return queries;
      case SearchVerdict::Answered: return std::nullopt;
      case SearchVerdict::NotARequest: break;
    }
  }
  return std::nullopt;
}

}  // namespace parvix::pipelines::chat::answer
