#pragma once
// Deflate64 ("enhanced deflate", ZIP method 9) decoding, which zlib lacks.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace parvix::docs::zip {

enum class Inflate64Error { Corrupt, TooLarge };

// Decodes a whole Deflate64 stream, refusing output beyond `cap` bytes.
std::expected<std::string, Inflate64Error> inflate64(std::string_view in, std::uint64_t cap);

}  // namespace parvix::docs::zip
