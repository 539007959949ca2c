// The knowledge-base prompt block.
#include "parvix/pipelines/kb_render.hpp"

#include <algorithm>
#include <filesystem>

#include "parvix/core/unicode.hpp"

namespace parvix::pipelines::kb {

namespace {

namespace uni = core::unicode;

constexpr std::size_t kMinExcerptChars = 300;
constexpr std::size_t kMaxExcerptChars = 2000;

std::string lossy(std::string_view s) {
  if (uni::is_valid_utf8(s)) return std::string(s);
  std::string out;
  for (std::size_t pos = 0; pos < s.size();) uni::append_utf8(out, uni::decode_next(s, pos));
  return out;
}

}  // namespace

std::string display_name_for(std::string_view path) {
  // The ordinary names of the path, so "/docs/" names "docs" and "/" names nothing.
  std::vector<std::string> names;
  for (const auto& part : std::filesystem::path(std::string(path))) {
    const std::string& s = part.native();
    if (s.empty() || s == "." || s == "/") continue;
    names.push_back(s);
  }
  if (names.empty() || names.back() == "..") return std::string(path);
  const std::string& file = names.back();
  if (names.size() >= 2 && names[names.size() - 2] != "..") return lossy(names[names.size() - 2]) + "/" + lossy(file);
  return lossy(file);
}

std::optional<std::string> render_knowledge_base_block(const std::vector<RetrievedChunk>& chunks,
                                                       std::size_t max_block_chars) {
  if (chunks.empty()) return std::nullopt;
  const std::size_t header_chars = uni::char_count(kKnowledgeBaseHeader);
  const std::size_t room = max_block_chars > header_chars ? max_block_chars - header_chars : 0;
  const std::size_t limit = std::clamp(room / chunks.size(), kMinExcerptChars, kMaxExcerptChars);

  std::string block(kKnowledgeBaseHeader);
  std::size_t block_chars = header_chars;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const RetrievedChunk& chunk = chunks[i];
    std::string excerpt;
    if (uni::char_count(chunk.content) <= limit) excerpt = chunk.content;
    else excerpt = std::string(uni::prefix_chars(chunk.content, limit)) + "\u2026";
    const std::string entry = "### [" + std::to_string(i + 1) + "] " + display_name_for(chunk.path) + " (chunk " +
                              std::to_string(chunk.chunk_idx) + ")\n" + excerpt + "\n\n";
    const std::size_t entry_chars = uni::char_count(entry);
    if (i > 0 && block_chars + entry_chars > max_block_chars) break;
    block += entry;
    block_chars += entry_chars;
  }
  return block;
}

}  // namespace parvix::pipelines::kb
