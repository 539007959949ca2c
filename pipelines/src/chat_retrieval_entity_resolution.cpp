// Candidate names of a question, matching tokens and whole-word containment.
#include "parvix/pipelines/chat_retrieval_entity_resolution.hpp"

#include <algorithm>
#include <unordered_set>

#include "parvix/core/unicode.hpp"
#include "parvix/pipelines/chat_retrieval_patterns.hpp"
#include "parvix/pipelines/chat_retrieval_vocab.hpp"

namespace parvix::pipelines::chat::retrieval::entity_resolution {

namespace unicode = core::unicode;

namespace {

// The code point that ends right before byte `end`.
char32_t previous_char(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return unicode::decode_next(text, start);
}

bool all_ascii_digits(std::string_view piece) {
  return std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_year(std::string_view piece) {
  if (piece.size() != 4) return false;
  const int value = std::stoi(std::string(piece));
  return value >= 1900 && value <= 2099;
}

bool keep_piece(std::string_view piece, bool drop_generic) {
  if (all_ascii_digits(piece)) {
    if (piece.size() < 4 || is_year(piece)) return false;
  } else if (piece.size() < 3) {
    return false;
  }
  if (drop_generic && (QUESTION_STOPWORDS().contains(piece) || GENERIC_VOCAB().contains(piece))) return false;
  return !ENTITY_NOISE_WORDS().contains(piece);
}

}  // namespace

bool contains_word_bounded(std::string_view haystack, std::string_view needle) {
  if (haystack.size() < needle.size()) return false;
  std::size_t from = 0;
  while (from <= haystack.size()) {
    const std::size_t at = haystack.find(needle, from);
    if (at == std::string_view::npos) return false;
    const std::size_t end = at + needle.size();
    const bool left = at == 0 || !unicode::is_alphanumeric(previous_char(haystack, at));
    std::size_t after = end;
    const bool right = end >= haystack.size() || !unicode::is_alphanumeric(unicode::decode_next(haystack, after));
    if (left && right) return true;
    // One character past the start, so that overlapping occurrences are tried.
    std::size_t next = at;
    if (next >= haystack.size()) return false;
    unicode::decode_next(haystack, next);
    from = next;
  }
  return false;
}

std::vector<std::string> tokenize_for_matching(std::string_view text, bool drop_generic) {
  const std::string lower = unicode::to_lower(text);
  const std::string_view view(lower);
  std::vector<std::string> out;
  auto flush = [&](std::size_t begin, std::size_t end) {
    if (begin >= end) return;
    const auto piece = unicode::trim(view.substr(begin, end - begin));
    if (!piece.empty() && keep_piece(piece, drop_generic)) out.emplace_back(piece);
  };
  std::size_t start = 0;
  for (std::size_t pos = 0; pos < view.size();) {
    const std::size_t at = pos;
    if (!unicode::is_alphanumeric(unicode::decode_next(view, pos))) {
      flush(start, at);
      start = pos;
    }
  }
  flush(start, view.size());
  return out;
}

std::vector<QuestionCandidate> extract_question_candidates(std::string_view question) {
  std::vector<QuestionCandidate> out;
  std::unordered_set<std::string> seen;
  if (const auto* quoted = QUOTED_PHRASE_RE()) {
    for (const auto& m : quoted->find_all(question)) {
      std::string text(unicode::trim(unicode::to_lower(m.group(1))));
      if (!text.empty() && seen.insert(text).second) out.push_back({std::move(text), true});
    }
  }
  for (auto& token : tokenize_for_matching(question, true))
    if (seen.insert(token).second) out.push_back({std::move(token), false});
  return out;
}

}  // namespace parvix::pipelines::chat::retrieval::entity_resolution
