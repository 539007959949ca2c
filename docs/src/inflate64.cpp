// A small canonical-Huffman inflater with Deflate64's 64 KiB window, 16-bit
// length extension of code 285 and distance codes 30 and 31.
#include "inflate64.hpp"

#include <array>
#include <vector>

namespace parvix::docs::zip {

namespace {

constexpr int kMaxBits = 15;

struct Huffman {
  std::array<std::uint16_t, kMaxBits + 1> count{};
  std::vector<std::uint16_t> symbol;
};

// False when the lengths over-subscribe the code space.
bool build(Huffman& h, const std::uint8_t* lengths, int n) {
  h.count.fill(0);
  h.symbol.assign(static_cast<std::size_t>(n), 0);
  for (int i = 0; i < n; ++i) ++h.count[lengths[i]];
  if (h.count[0] == n) return true;
  int left = 1;
  for (int len = 1; len <= kMaxBits; ++len) {
    left <<= 1;
    left -= h.count[len];
    if (left < 0) return false;
  }
  std::array<std::uint16_t, kMaxBits + 1> offs{};
  for (int len = 1; len < kMaxBits; ++len) offs[len + 1] = static_cast<std::uint16_t>(offs[len] + h.count[len]);
  for (int i = 0; i < n; ++i)
    if (lengths[i] != 0) h.symbol[offs[lengths[i]]++] = static_cast<std::uint16_t>(i);
  return true;
}

class Inflater {
 public:
  Inflater(std::string_view in, std::uint64_t cap) : in_(in), cap_(cap) {}

  std::expected<std::string, Inflate64Error> run() {
    bool last = false;
    while (!last) {
      last = bits(1) == 1;
      const int type = bits(2);
      bool ok = false;
      if (type == 0) ok = stored();
      else if (type == 1) ok = fixed();
      else if (type == 2) ok = dynamic();
      if (failed_ || !ok) return std::unexpected(too_large_ ? Inflate64Error::TooLarge : Inflate64Error::Corrupt);
    }
    return std::move(out_);
  }

 private:
  int bits(int need) {
    std::uint32_t val = bitbuf_;
    while (bitcnt_ < need) {
      if (pos_ >= in_.size()) {
        failed_ = true;
        return 0;
      }
      val |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(in_[pos_++])) << bitcnt_;
      bitcnt_ += 8;
    }
    bitbuf_ = val >> need;
    bitcnt_ -= need;
    return static_cast<int>(val & ((1u << need) - 1));
  }

  int decode(const Huffman& h) {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
      code |= bits(1);
      if (failed_) return -1;
      const int count = h.count[len];
      if (code - count < first) return h.symbol[static_cast<std::size_t>(index + (code - first))];
      index += count;
      first += count;
      first <<= 1;
      code <<= 1;
    }
    return -1;
  }

  bool emit(char c) {
    if (out_.size() >= cap_) return too_large_ = failed_ = true, false;
    out_ += c;
    return true;
  }

  bool stored() {
    bitbuf_ = 0;
    bitcnt_ = 0;
    if (pos_ + 4 > in_.size()) return false;
    const unsigned len = static_cast<std::uint8_t>(in_[pos_]) | (static_cast<std::uint8_t>(in_[pos_ + 1]) << 8);
    const unsigned nlen = static_cast<std::uint8_t>(in_[pos_ + 2]) | (static_cast<std::uint8_t>(in_[pos_ + 3]) << 8);
    pos_ += 4;
    if (len != (~nlen & 0xFFFF) || pos_ + len > in_.size()) return false;
    if (out_.size() + len > cap_) return too_large_ = failed_ = true, false;
    out_.append(in_.substr(pos_, len));
    pos_ += len;
    return true;
  }

  bool codes(const Huffman& lencode, const Huffman& distcode) {
    static constexpr std::array<std::uint16_t, 29> kLenBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,
                                                               15, 17, 19, 23, 27, 31, 35, 43, 51,  59,
                                                               67, 83, 99, 115, 131, 163, 195, 227, 3};
    static constexpr std::array<std::uint8_t, 29> kLenExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
    static constexpr std::array<std::uint32_t, 32> kDistBase = {
        1,    2,    3,    4,    5,    7,     9,     13,    17,    25,    33,    49,    65,    97,    129,   193,
        257,  385,  513,  769,  1025, 1537,  2049,  3073,  4097,  6145,  8193,  12289, 16385, 24577, 32769, 49153};
    static constexpr std::array<std::uint8_t, 32> kDistExtra = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                                7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
    for (;;) {
      const int symbol = decode(lencode);
      if (symbol < 0) return false;
      if (symbol < 256) {
        if (!emit(static_cast<char>(symbol))) return false;
        continue;
      }
      if (symbol == 256) return true;
      const int li = symbol - 257;
      if (li >= 29) return false;
      const std::uint32_t len = kLenBase[li] + static_cast<std::uint32_t>(bits(kLenExtra[li]));
      const int di = decode(distcode);
      if (di < 0 || di >= 32) return false;
      const std::uint32_t dist = kDistBase[di] + static_cast<std::uint32_t>(bits(kDistExtra[di]));
      if (failed_ || dist > out_.size()) return false;
      for (std::uint32_t k = 0; k < len; ++k)
        if (!emit(out_[out_.size() - dist])) return false;
    }
  }

  bool fixed() {
    std::array<std::uint8_t, 288 + 32> lengths{};
    int i = 0;
    for (; i < 144; ++i) lengths[i] = 8;
    for (; i < 256; ++i) lengths[i] = 9;
    for (; i < 280; ++i) lengths[i] = 7;
    for (; i < 288; ++i) lengths[i] = 8;
    for (; i < 288 + 32; ++i) lengths[i] = 5;
    Huffman lencode, distcode;
    build(lencode, lengths.data(), 288);
    build(distcode, lengths.data() + 288, 32);
    return codes(lencode, distcode);
  }

  bool dynamic() {
    static constexpr std::array<std::uint8_t, 19> kOrder = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    const int nlen = bits(5) + 257;
    const int ndist = bits(5) + 1;
    const int ncode = bits(4) + 4;
    if (failed_ || nlen > 288 || ndist > 32) return false;
    std::array<std::uint8_t, 320> lengths{};
    for (int i = 0; i < ncode; ++i) lengths[kOrder[i]] = static_cast<std::uint8_t>(bits(3));
    Huffman lencode, distcode;
    if (!build(lencode, lengths.data(), 19)) return false;
    lengths.fill(0);
    for (int index = 0; index < nlen + ndist;) {
      int symbol = decode(lencode);
      if (symbol < 0) return false;
      if (symbol < 16) {
        lengths[index++] = static_cast<std::uint8_t>(symbol);
        continue;
      }
      std::uint8_t len = 0;
      int repeat = 0;
      if (symbol == 16) {
        if (index == 0) return false;
        len = lengths[index - 1];
        repeat = 3 + bits(2);
      } else if (symbol == 17) {
        repeat = 3 + bits(3);
      } else {
        repeat = 11 + bits(7);
      }
      if (failed_ || index + repeat > nlen + ndist) return false;
      while (repeat--) lengths[index++] = len;
    }
    if (lengths[256] == 0) return false;
    if (!build(lencode, lengths.data(), nlen) || !build(distcode, lengths.data() + nlen, ndist)) return false;
    return codes(lencode, distcode);
  }

  std::string_view in_;
  std::uint64_t cap_;
  std::size_t pos_ = 0;
  std::uint32_t bitbuf_ = 0;
  int bitcnt_ = 0;
  bool failed_ = false;
  bool too_large_ = false;
  std::string out_;
};

}  // namespace

std::expected<std::string, Inflate64Error> inflate64(std::string_view in, std::uint64_t cap) {
  return Inflater(in, cap).run();
}

}  // namespace parvix::docs::zip
