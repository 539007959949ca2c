// Cleaning leaked reasoning and per-mail JSON maps out of a chat answer's prose.
#include "parvix/pipelines/chat_answer_normalize.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <utility>
#include <vector>

#include "chat_answer_regex.hpp"
#include "parvix/core/json.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/pipelines/chat_answer_parse.hpp"

namespace parvix::pipelines::chat::answer {

namespace {

namespace uni = core::unicode;

constexpr std::size_t kLeakPhrasesToClean = 2;
constexpr std::array<std::string_view, 7> kLeakPhrases{
    "i need to", "let me", "given email chunks", "moving on to chunk", "main points to summarize", "chunk 1",
    "step by step",
};

struct Delimiters {
  core::Regex open;
  core::Regex close;
};

struct Patterns {
  std::vector<Delimiters> reasoning;
  std::vector<core::Regex> leaks;  // leak 6 is `remove_enumeration_openers`
  core::Regex spaces;
  core::Regex blank_lines;
  core::Regex email_entry;
};

// The possessive repeats below match what the plain ones would: what follows
// each of them can never start inside the run it gave back.
const Patterns& patterns() {
  static const Patterns p{
      {
          // <think>.*?</think>, <reasoning>.*?</reasoning>, ```(thinking|reasoning|analysis).*?```
          {reply_pattern(R"((?i)<think>)"), reply_pattern(R"((?i)</think>)")},
          {reply_pattern(R"((?i)<reasoning>)"), reply_pattern(R"((?i)</reasoning>)")},
          {reply_pattern(R"((?i)```(?:thinking|reasoning|analysis))"), reply_pattern(R"(```)")},
      },
      {
          reply_pattern(
              R"((?i)\b(?:okay|alright)\s*+,?+\s*+so\s++i\s++(?:need|have|want|should)\s++to\b[^.!?\n]*+[.!?]?)"),
          reply_pattern(R"((?i)\blet me\s++(?:start|begin|first)\b[^.!?\n]*+[.!?]?)"),
          reply_pattern(R"((?i)\bthe main points to summarize are\b[^.!?\n]*+[.!?]?)"),
          reply_pattern(R"((?i)\bmoving on to chunk\s++\d++\s*,?\s*)"),
          reply_pattern(R"((?i)\bchunk\s++\d++\s*(?:is|:)?\s*(?:this is\s+)?)"),
      },
      reply_pattern(R"([ \t]{2,})"),
      reply_pattern(R"(\n{3,})"),
      reply_pattern(R"re("(email-\d+)"\s*+:\s*+"((?:[^"\\]++|\\.)*+)")re"),
  };
  return p;
}

std::string remove_reasoning(std::string text) {
  for (const auto& d : patterns().reasoning) text = remove_delimited(text, d.open, d.close);
  return text;
}

bool ascii_iequals_at(std::string_view text, std::size_t pos, std::string_view word) {
  return pos + word.size() <= text.size() && uni::ascii_iequals(text.substr(pos, word.size()), word);
}

// Past the white space (Unicode, line breaks included) that starts at `pos`.
std::size_t skip_white_space(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!uni::is_white_space(uni::decode_next(text, next))) break;
    pos = next;
  }
  return pos;
}

// Removes what (?im)^\s*(?:first|next|finally)\s*,\s* matches: a line that
// opens with "First," and the like. Scanned by hand so that a long run of
// blank lines is crossed once, not once per line.
std::string remove_enumeration_openers(std::string_view text) {
  static constexpr std::string_view kWords[] = {"first", "next", "finally"};
  std::string out;
  std::size_t last = 0;
  std::size_t line = 0;  // a line start at or after `last`
  while (line < text.size()) {
    std::size_t word = skip_white_space(text, line);
    std::size_t end = std::string_view::npos;
    for (auto w : kWords) {
      if (!ascii_iequals_at(text, word, w)) continue;
      std::size_t comma = skip_white_space(text, word + w.size());
      if (comma < text.size() && text[comma] == ',') end = skip_white_space(text, comma + 1);
      break;
    }
    std::size_t resume = word;
    if (end != std::string_view::npos) {
      out.append(text.substr(last, line - last));
      last = end;
      resume = end;
      // The match may end at a line start, which can open the next match.
      if (end > 0 && text[end - 1] == '\n') {
        line = end;
        continue;
      }
    }
    // Every line start up to `resume` reaches the same word; go on after it.
    auto nl = text.find('\n', resume);
    if (nl == std::string_view::npos) break;
    line = nl + 1;
  }
  out.append(text.substr(last));
  return out;
}

std::size_t leak_phrases_in(std::string_view text) {
  std::string lowered = uni::ascii_lower(text);
  return static_cast<std::size_t>(std::count_if(kLeakPhrases.begin(), kLeakPhrases.end(), [&](std::string_view phrase) {
    return lowered.find(phrase) != std::string::npos;
  }));
}

bool is_email_key(std::string_view key) {
  if (!key.starts_with("email-") || key.size() == 6) return false;
  return std::all_of(key.begin() + 6, key.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string as_lines(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string out;
  for (const auto& [key, value] : entries) {
    if (!out.empty()) out += '\n';
    out += "- " + key + ": " + value;
  }
  return out;
}

// A strict JSON object of two or more "email-N" keys with text values.
std::optional<std::string> email_map_lines(std::string_view text) {
  auto doc = core::json::parse(text);
  if (!doc || !doc->root.is_object()) return std::nullopt;
  std::map<std::string, std::string> entries;  // ascending by bytes; the parser kept each key's last value
  for (const auto& [key, value] : doc->root.items()) {
    if (!is_email_key(key) || !value.is_string()) return std::nullopt;
    entries[key] = value.get<std::string>();
  }
  if (entries.size() < 2) return std::nullopt;
  return as_lines(std::vector<std::pair<std::string, std::string>>(entries.begin(), entries.end()));
}

// "email-N": "…" entries found anywhere in the text, two or more.
std::optional<std::string> email_entry_lines(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& m : patterns().email_entry.find_all(text))
    entries.emplace_back(std::string(m.group(1)), decode_json_escaped_fragment(m.group(2)));
  if (entries.size() < 2) return std::nullopt;
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return as_lines(entries);
}

}  // namespace

std::string normalize_answer_text(std::string_view text) {
  const auto& p = patterns();
  std::string without_reasoning(uni::trim(remove_reasoning(valid_utf8(text))));
  if (without_reasoning.empty()) return {};

  std::string current = without_reasoning;
  if (leak_phrases_in(without_reasoning) >= kLeakPhrasesToClean) {
    std::string cleaned = without_reasoning;
    for (const auto& re : p.leaks) cleaned = re.replace_all_literal(cleaned, "");
    cleaned = remove_enumeration_openers(cleaned);
    cleaned = p.spaces.replace_all_literal(cleaned, " ");
    cleaned = p.blank_lines.replace_all_literal(cleaned, "\n\n");
    cleaned = std::string(uni::trim(cleaned));
    if (!cleaned.empty()) current = std::move(cleaned);
  }

  std::string_view t = uni::trim(current);
  if (auto lines = email_map_lines(t)) return *lines;
  if (auto lines = email_entry_lines(t)) return *lines;
  return std::string(t);
}

}  // namespace parvix::pipelines::chat::answer
