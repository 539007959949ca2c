#pragma once
// Digests and hex on OpenSSL.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace parvix::core {

std::array<std::uint8_t, 32> sha256(std::string_view data);
std::string sha256_hex(std::string_view data);
std::array<std::uint8_t, 48> sha384(std::string_view data);
std::string sha384_hex(std::string_view data);

// Lower-case hex of raw bytes.
std::string hex_encode(std::string_view bytes);
template <std::size_t N>
std::string hex_encode(const std::array<std::uint8_t, N>& bytes) {
  return hex_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), N));
}

}  // namespace parvix::core
