// Question and chunk tokens without stop words.
#include "parvix/pipelines/chat_retrieval_tokens.hpp"

#include <algorithm>
#include <array>

#include "parvix/core/unicode.hpp"
#include "parvix/pipelines/chat_retrieval_vocab.hpp"

namespace parvix::pipelines::chat::retrieval {

namespace {

constexpr std::array<std::string_view, 29> kStopwords = {
    "a",  "an", "and", "are", "as",   "at",  "be",   "been", "by",  "for", "from", "i",    "in",  "is",  "it",
    "of", "on", "or",  "our", "that", "the", "this", "to",   "was", "we",  "were", "with", "you", "your"};

bool is_stopword(std::string_view word) {
  return std::find(kStopwords.begin(), kStopwords.end(), word) != kStopwords.end();
}

}  // namespace

std::vector<std::string> tokenize_non_stopwords(std::string_view text) {
  std::vector<std::string> out;
  auto flush = [&](std::size_t begin, std::size_t end) {
    if (begin >= end) return;
    std::string word = core::unicode::to_lower(core::unicode::trim(text.substr(begin, end - begin)));
    if (!word.empty() && !is_stopword(word)) out.push_back(std::move(word));
  };
  std::size_t start = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    if (!core::unicode::is_alphanumeric(core::unicode::decode_next(text, pos))) {
      flush(start, at);
      start = pos;
    }
  }
  flush(start, text.size());
  return out;
}

std::set<std::string> distinctive_question_tokens(std::string_view question) {
  std::set<std::string> out;
  for (auto& token : tokenize_non_stopwords(question))
    if (!QUESTION_STOPWORDS().contains(token) && !GENERIC_VOCAB().contains(token)) out.insert(std::move(token));
  return out;
}

bool title_matches_distinctive_tokens(std::string_view title, const std::set<std::string>& distinctive) {
  if (distinctive.empty()) return false;
  for (const auto& token : tokenize_non_stopwords(title))
    if (distinctive.contains(token)) return true;
  return false;
}

}  // namespace parvix::pipelines::chat::retrieval
