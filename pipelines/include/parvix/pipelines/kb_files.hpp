#pragma once
// Small pure helpers of the knowledge-base indexer: the content hash, the
// include/exclude filter, the hidden-name test and the stored vector bytes.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace parvix::pipelines::kb {

// SHA-256 of the bytes as 64 lower-case hex digits.
std::string hex_sha256(std::string_view bytes);

// Plain substring tests, case-sensitive, no wildcards: any exclude pattern
// found rejects; otherwise an empty include list admits, else one found include.
bool path_matches(std::string_view path, const std::vector<std::string>& include,
                  const std::vector<std::string>& exclude);

// Whether the path's last component is a name starting with "." (not "." or
// ".."); a name that is not valid UTF-8 never is.
bool is_hidden(const std::filesystem::path& path);

// Each float as 4 little-endian bytes, in order, no header.
std::vector<std::uint8_t> floats_to_blob(std::span<const float> values);

}  // namespace parvix::pipelines::kb
