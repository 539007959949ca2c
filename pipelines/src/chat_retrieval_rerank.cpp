// Content-identity dedupe and the final rerank of chat chunks.
#include "parvix/pipelines/chat_retrieval_rerank.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>

#include <fmt/format.h>

#include "chat_retrieval_lines.hpp"
#include "parvix/core/text_hash.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/pipelines/chat_retrieval_patterns.hpp"
#include "parvix/pipelines/chat_retrieval_switches.hpp"
#include "parvix/pipelines/chat_retrieval_tokens.hpp"

namespace parvix::pipelines::chat::retrieval {

namespace {

constexpr std::int64_t kDay = 86400;

std::string_view without_import_prefix(std::string_view source_id) {
  if (const auto* prefix = IMPORT_PREFIX_RE())
    if (auto m = prefix->find(source_id)) return source_id.substr(m->end());
  return source_id;
}

bool is_recipient_line(std::string_view line) {
  auto t = core::unicode::trim_start(line);
  return t.starts_with("To:") || t.starts_with("Cc:") || t.starts_with("Bcc:");
}

// The body of a mail copy without its recipient lines, which differ between copies.
std::string body_without_recipients(std::string_view text) {
  std::string out;
  bool first = true;
  for (auto line : split_lines(text)) {
    if (is_recipient_line(line)) continue;
    if (!first) out += '\n';
    out.append(line);
    first = false;
  }
  return out;
}

std::string generic_key(const types::ChatChunk& chunk) {
  return fmt::format("{}|{}", chunk.source_type, core::text_hash_hex(chunk.text));
}

// Scores first (a NaN score last), then newest, then chunk id in byte order.
bool ranks_before(const types::ChatChunk& a, const types::ChatChunk& b) {
  const bool a_nan = std::isnan(a.score), b_nan = std::isnan(b.score);
  if (a_nan != b_nan) return b_nan;
  if (!a_nan && a.score != b.score) return a.score > b.score;
  if (a.created_at != b.created_at) return a.created_at > b.created_at;
  return a.chunk_id < b.chunk_id;
}

}  // namespace

std::string content_identity_key(const types::ChatChunk& chunk) {
  if (chunk.source_type == "transcript") return fmt::format("transcript|{}", without_import_prefix(chunk.source_id));
  if (chunk.source_type != "email") return generic_key(chunk);

  const std::string_view subject = chunk.title ? core::unicode::trim(*chunk.title) : std::string_view{};
  if (subject.empty() && chunk.created_at == 0) return generic_key(chunk);
  const std::string lower = core::unicode::to_lower(subject);
  if (chunk.created_at == 0 || chunk.created_at % kDay != 0) return fmt::format("email|{}|{}", lower, chunk.created_at);
  // Known only to the day: same-subject mails of one day are told apart by their bodies.
  return fmt::format("email|{}|{}|{}", lower, chunk.created_at,
                     core::text_hash_hex(body_without_recipients(chunk.text)));
}

std::vector<types::ChatChunk> dedupe_content_identity(std::vector<types::ChatChunk> chunks) {
  std::unordered_set<std::string> seen;
  std::vector<types::ChatChunk> out;
  out.reserve(chunks.size());
  for (auto& chunk : chunks)
    if (seen.insert(content_identity_key(chunk)).second) out.push_back(std::move(chunk));
  return out;
}

std::vector<types::ChatChunk> rerank(std::string_view question, std::vector<types::ChatChunk> chunks) {
  if (chunks.empty()) return chunks;
  const std::vector<std::string> tokens = tokenize_non_stopwords(question);
  const std::set<std::string> token_set(tokens.begin(), tokens.end());
  std::vector<std::string> bigrams;
  for (std::size_t i = 1; i < tokens.size(); ++i) bigrams.push_back(tokens[i - 1] + " " + tokens[i]);

  const auto [oldest, newest] = std::minmax_element(
      chunks.begin(), chunks.end(), [](const auto& a, const auto& b) { return a.created_at < b.created_at; });
  const double tmin = static_cast<double>(oldest->created_at);
  const double range = std::max(static_cast<double>(newest->created_at) - tmin, 1.0);

  for (auto& chunk : chunks) {
    const std::string lower = core::unicode::to_lower(chunk.text);
    std::size_t bigram_hits = 0;
    for (const auto& bigram : bigrams)
      if (lower.find(bigram) != std::string::npos) ++bigram_hits;
    const std::size_t text_hits = count_token_matches(chunk.text, token_set);
    const std::size_t title_hits = chunk.title ? count_token_matches(*chunk.title, token_set) : 0;

    chunk.score += 0.01 * (static_cast<double>(chunk.created_at) - tmin) / range;
    chunk.score += 0.01 * static_cast<double>(std::min<std::size_t>(text_hits, 5));
    chunk.score += 0.04 * static_cast<double>(std::min<std::size_t>(title_hits, 3));
    chunk.score += 0.03 * static_cast<double>(std::min<std::size_t>(bigram_hits, 3));
    if (core::unicode::trim(chunk.text).size() < 25) chunk.score -= 0.05;
  }
  std::stable_sort(chunks.begin(), chunks.end(), ranks_before);
  return chunks;
}

}  // namespace parvix::pipelines::chat::retrieval
