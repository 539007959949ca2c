#pragma once
// The character chunker every caller uses to cut long text into overlapping
// windows (1800 characters, overlap 200), preferring paragraph, then sentence,
// then word breaks.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace parvix::pipelines::kb {

inline constexpr std::size_t kChunkSize = 1800;
inline constexpr std::size_t kChunkOverlap = 200;

struct Chunk {
  std::string text;            // the window's text, outer white space removed
  std::size_t char_start = 0;  // first character of the window, in the trimmed input
  std::size_t char_end = 0;    // one past the window's last character

  bool operator==(const Chunk&) const = default;
};

// Sizes are counts of characters (code points).
std::vector<Chunk> chunk_text_with(std::string_view text, std::size_t size, std::size_t overlap);
std::vector<Chunk> chunk_text(std::string_view text);

}  // namespace parvix::pipelines::kb
