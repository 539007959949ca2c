// The incremental reader of a streamed chat answer.
#include "parvix/pipelines/chat_answer_stream.hpp"

#include "parvix/store/content_blocks.hpp"

namespace parvix::pipelines::chat::answer {

namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

constexpr std::uint32_t kReplacement = 0xFFFD;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four characters as a hexadecimal number; a leading "+" is accepted, as
// the usual integer readers do.
std::optional<std::uint32_t> read_hex4(std::string_view four) {
  std::size_t i = 0;
  if (four[0] == '+') i = 1;
  std::uint32_t v = 0;
  for (; i < 4; ++i) {
    const int d = hex_digit(four[i]);
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  return v;
}

enum class Escape { Decoded, Incomplete, Invalid };

struct UnicodeEscape {
  Escape state = Escape::Invalid;
  std::uint32_t value = 0;
};

// Reads "\uXXXX" at `at` (which holds the backslash).
UnicodeEscape read_u_escape(std::string_view s, std::size_t at) {
  if (s.size() - at < 6) return {Escape::Incomplete, 0};
  auto v = read_hex4(s.substr(at + 2, 4));
  if (!v) return {Escape::Invalid, 0};
  return {Escape::Decoded, *v};
}

bool is_high_surrogate(std::uint32_t v) { return v >= 0xD800 && v <= 0xDBFF; }
bool is_low_surrogate(std::uint32_t v) { return v >= 0xDC00 && v <= 0xDFFF; }

}  // namespace

std::optional<std::size_t> value_start(std::string_view text, std::size_t from, std::string_view key, char opener) {
  const std::string quoted = "\"" + std::string(key) + "\"";
  std::size_t search = from;
  while (search <= text.size()) {
    const std::size_t hit = text.find(quoted, search);
    if (hit == std::string_view::npos) return std::nullopt;
    std::size_t i = hit + quoted.size();
    while (i < text.size() && is_json_space(text[i])) ++i;
    if (i == text.size()) return std::nullopt;  // the colon may still come
    if (text[i] == ':') {
      ++i;
      while (i < text.size() && is_json_space(text[i])) ++i;
      if (i == text.size()) return std::nullopt;  // the opener may still come
      if (text[i] == opener) return i + 1;
    }
    search = hit + 1;
  }
  return std::nullopt;
}

std::vector<AnswerStreamUpdate> AnswerStreamParser::push(std::string_view piece) {
  buffer_.append(piece);
  std::vector<AnswerStreamUpdate> out;
  while (step(out)) {
  }
  return out;
}

// One step of the current phase; true when it moved the cursor or the phase.
bool AnswerStreamParser::step(std::vector<AnswerStreamUpdate>& out) {
  const std::size_t cursor_before = cursor_;
  const Phase phase_before = phase_;
  switch (phase_) {
    case Phase::SeekAnswer:
      if (auto at = value_start(buffer_, cursor_, "answer", '"')) {
        cursor_ = *at;
        phase_ = Phase::InAnswer;
      }
      break;
    case Phase::InAnswer:
      decode_answer(out);
      break;
    case Phase::SeekBlocks:
      if (auto at = value_start(buffer_, cursor_, "content_blocks", '[')) {
        cursor_ = *at;
        phase_ = Phase::InBlocks;
      }
      break;
    case Phase::InBlocks:
      scan_blocks(out);
      break;
    case Phase::Done:
      break;
  }
  return cursor_ != cursor_before || phase_ != phase_before;
}

void AnswerStreamParser::decode_answer(std::vector<AnswerStreamUpdate>& out) {
  const std::string_view s = buffer_;
  std::string text;
  std::size_t i = cursor_;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '"') {
      ++i;
      phase_ = Phase::SeekBlocks;
      break;
    }
    if (c != '\\') {
      text.push_back(c);
      ++i;
      continue;
    }
    if (i + 1 >= s.size()) break;  // a lone backslash: wait for the next piece
    const char e = s[i + 1];
    if (e != 'u') {
      switch (e) {
        case 'b': text.push_back('\b'); break;
        case 'f': text.push_back('\f'); break;
        case 'n': text.push_back('\n'); break;
        case 'r': text.push_back('\r'); break;
        case 't': text.push_back('\t'); break;
        default: text.push_back(e); break;  // any other escaped byte stands for itself
      }
      i += 2;
      continue;
    }
    const UnicodeEscape first = read_u_escape(s, i);
    if (first.state != Escape::Decoded) break;  // cut off, or not hexadecimal: stop here
    if (is_high_surrogate(first.value)) {
      const std::size_t next = i + 6;
      if (next >= s.size()) break;  // its low half may still come
      if (s[next] == '\\') {
        if (next + 1 >= s.size()) break;
        if (s[next + 1] == 'u') {
          const UnicodeEscape second = read_u_escape(s, next);
          if (second.state == Escape::Incomplete) break;
          if (second.state == Escape::Decoded && is_low_surrogate(second.value)) {
            append_utf8(text, 0x10000 + ((first.value - 0xD800) << 10) + (second.value - 0xDC00));
            i = next + 6;
            continue;
          }
        }
      }
      append_utf8(text, kReplacement);  // the following escape is decoded on its own
      i = next;
      continue;
    }
    append_utf8(text, is_low_surrogate(first.value) ? kReplacement : first.value);
    i += 6;
  }
  cursor_ = i;
  if (!text.empty()) out.push_back({AnswerStreamUpdate::Text{std::move(text)}});
}

void AnswerStreamParser::scan_blocks(std::vector<AnswerStreamUpdate>& out) {
  while (cursor_ < buffer_.size()) {
    const char c = buffer_[cursor_];
    const std::size_t at = cursor_++;
    if (in_string_) {
      if (escaped_) {
        escaped_ = false;
      } else if (c == '"') {
        in_string_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      }
      continue;
    }
    if (c == '"') {
      in_string_ = true;
    } else if (c == '{' || c == '[') {
      if (c == '{' && depth_ == 0) object_start_ = at;
      ++depth_;
    } else if (c == '}' || c == ']') {
      if (depth_ == 0) {
        phase_ = Phase::Done;
        return;
      }
      --depth_;
      if (depth_ == 0 && object_start_) {
        const std::string_view slice = std::string_view(buffer_).substr(*object_start_, at + 1 - *object_start_);
        object_start_.reset();
        if (auto block = core::json::from_text<store::types::chat::ContentBlock>(slice)) {
          out.push_back({AnswerStreamUpdate::Block{core::json::to_json(*block)}});
        }
      }
    }
  }
}

}  // namespace parvix::pipelines::chat::answer
