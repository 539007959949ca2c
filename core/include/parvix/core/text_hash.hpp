#pragma once
// The 64-bit text hash shared by vector caches, content identities and stable
// ids: SipHash-1-3 with both keys zero over the text's bytes and one byte 0xFF.
#include <cstdint>
#include <string>
#include <string_view>

namespace parvix::core {

std::uint64_t text_hash(std::string_view text);
// Lower-case hexadecimal without leading zeros ("0" for zero).
std::string text_hash_hex(std::string_view text);

}  // namespace parvix::core
