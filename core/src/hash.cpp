#include "parvix/core/hash.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace parvix::core {

namespace {
template <std::size_t N>
std::array<std::uint8_t, N> digest(const EVP_MD* md, std::string_view data) {
  std::array<std::uint8_t, N> out{};
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out.data(), &len, md, nullptr) != 1 || len != N)
    throw std::runtime_error("digest failed");
  return out;
}
}  // namespace

std::array<std::uint8_t, 32> sha256(std::string_view data) { return digest<32>(EVP_sha256(), data); }
std::string sha256_hex(std::string_view data) { return hex_encode(sha256(data)); }
std::array<std::uint8_t, 48> sha384(std::string_view data) { return digest<48>(EVP_sha384(), data); }
std::string sha384_hex(std::string_view data) { return hex_encode(sha384(data)); }

std::string hex_encode(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

}  // namespace parvix::core
