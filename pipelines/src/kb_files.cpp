// The knowledge-base indexer's pure helpers.
#include "parvix/pipelines/kb_files.hpp"

#include "parvix/core/hash.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/store/vectors.hpp"

namespace parvix::pipelines::kb {

std::string hex_sha256(std::string_view bytes) { return core::sha256_hex(bytes); }

bool path_matches(std::string_view path, const std::vector<std::string>& include,
                  const std::vector<std::string>& exclude) {
  for (const auto& pattern : exclude)
    if (path.find(pattern) != std::string_view::npos) return false;
  if (include.empty()) return true;
  for (const auto& pattern : include)
    if (path.find(pattern) != std::string_view::npos) return true;
  return false;
}

bool is_hidden(const std::filesystem::path& path) {
  // The last component, ignoring trailing separators and "." parts
  // ("/notes/.git/" names ".git").
  std::string last;
  for (const auto& part : path) {
    const std::string s = part.native();
    if (!s.empty() && s != ".") last = s;
  }
  if (last.empty() || last == ".." || last == "/") return false;
  if (!core::unicode::is_valid_utf8(last)) return false;
  return last.front() == '.';
}

std::vector<std::uint8_t> floats_to_blob(std::span<const float> values) { return store::encode_embedding(values); }

}  // namespace parvix::pipelines::kb
