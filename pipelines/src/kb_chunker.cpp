// The knowledge base's character chunker.
#include "parvix/pipelines/kb_chunker.hpp"

#include <algorithm>

#include "parvix/core/unicode.hpp"

namespace parvix::pipelines::kb {

namespace unicode = core::unicode;

namespace {

bool is_space(char32_t c) { return unicode::is_white_space(c); }

// The cut position of the window starting at r with hard end h; the search
// runs backwards from h and never comes closer than m to the start.
std::size_t cut_position(const std::vector<char32_t>& cs, std::size_t r, std::size_t h, std::size_t m) {
  const std::size_t e = r + m;
  if (e >= h) return h;
  if (e < h - 1) {
    for (std::size_t s = h; s >= e + 2; --s)
      if (cs[s - 2] == U'\n' && cs[s - 1] == U'\n') return s;
    for (std::size_t s = h; s >= e + 2; --s) {
      const char32_t mark = cs[s - 2];
      if ((mark == U'.' || mark == U'!' || mark == U'?') && is_space(cs[s - 1])) return s;
    }
  }
  for (std::size_t s = h; s >= e + 1; --s)
    if (is_space(cs[s - 1])) return s;
  return h;
}

std::string encode(const std::vector<char32_t>& cs, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) unicode::append_utf8(out, cs[i]);
  return out;
}

}  // namespace

std::vector<Chunk> chunk_text_with(std::string_view text, std::size_t size, std::size_t overlap) {
  std::vector<Chunk> chunks;
  const std::string_view trimmed = unicode::trim(text);
  if (trimmed.empty()) return chunks;
  const std::vector<char32_t> cs = unicode::code_points(trimmed);
  const std::size_t n = cs.size();
  if (n <= size) {
    chunks.push_back({std::string(trimmed), 0, n});
    return chunks;
  }
  const std::size_t m = std::min<std::size_t>(std::max<std::size_t>(size / 2, 50), 200);

  std::size_t r = 0;
  for (;;) {
    const std::size_t h = std::min(n, r + size);
    const std::size_t s = r + size >= n ? n : cut_position(cs, r, h, m);
    std::string piece(unicode::trim(encode(cs, r, s)));
    if (!piece.empty()) chunks.push_back({std::move(piece), r, s});
    if (s >= n) break;
    r = std::max(r + 1, overlap > s ? 0 : s - overlap);
    if (r >= n) break;
  }
  return chunks;
}

std::vector<Chunk> chunk_text(std::string_view text) { return chunk_text_with(text, kChunkSize, kChunkOverlap); }

}  // namespace parvix::pipelines::kb
