// SipHash-1-3 with a zero key, fed the text and a closing 0xFF byte.
#include "parvix/core/text_hash.hpp"

#include <fmt/format.h>

namespace parvix::core {

namespace {

constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  // The standard initial words; with a zero key nothing is mixed into them.
  std::uint64_t v0 = 0x736f6d6570736575ULL;
  std::uint64_t v1 = 0x646f72616e646f6dULL;
  std::uint64_t v2 = 0x6c7967656e657261ULL;
  std::uint64_t v3 = 0x7465646279746573ULL;

  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
  void compress(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

}  // namespace

std::uint64_t text_hash(std::string_view text) {
  SipState s;
  const std::uint64_t total = text.size() + 1;  // the text and the 0xFF byte
  std::uint64_t block = 0;
  int filled = 0;
  auto feed = [&](unsigned char byte) {
    block |= static_cast<std::uint64_t>(byte) << (8 * filled);
    if (++filled == 8) {
      s.compress(block);
      block = 0;
      filled = 0;
    }
  };
  for (unsigned char c : text) feed(c);
  feed(0xFF);
  block |= (total & 0xFF) << 56;
  s.compress(block);
  s.v2 ^= 0xFF;
  for (int i = 0; i < 3; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::string text_hash_hex(std::string_view text) { return fmt::format("{:x}", text_hash(text)); }

}  // namespace parvix::core
