#pragma once
// Line splitting shared by the chat retrieval text functions.
#include <string_view>
#include <vector>

namespace parvix::pipelines::chat::retrieval {

// Lines split at line feeds; a carriage return before a line feed is dropped and
// a final line feed opens no empty line.
inline std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      out.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    start = end + 1;
  }
  return out;
}

}  // namespace parvix::pipelines::chat::retrieval
