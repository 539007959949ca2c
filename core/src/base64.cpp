// Strict Base64 encoding and decoding.
#include "parvix/core/base64.hpp"

#include <array>
#include <cstdint>

namespace parvix::core::base64 {

namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::array<int, 256> table_for(std::string_view symbols) {
  std::array<int, 256> t{};
  t.fill(-1);
  for (std::size_t i = 0; i < symbols.size(); ++i) t[static_cast<unsigned char>(symbols[i])] = static_cast<int>(i);
  return t;
}

const std::array<int, 256>& table(Alphabet a) {
  static const auto standard = table_for(kStandard);
  static const auto url = table_for(kUrl);
  return a == Alphabet::Standard ? standard : url;
}

}  // namespace

std::optional<std::string> decode(std::string_view text, Alphabet alphabet, Padding padding) {
  if (padding == Padding::Required) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t pads = 0;
    while (pads < 2 && pads < text.size() && text[text.size() - 1 - pads] == '=') ++pads;
    text.remove_suffix(pads);
    // A group of one symbol plus "===" is never canonical; the remainder check below refuses it.
    if (pads > 0 && (text.size() + pads) % 4 != 0) return std::nullopt;
    if (pads > 0 && 4 - text.size() % 4 != pads) return std::nullopt;
  }
  const auto& t = table(alphabet);
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve((text.size() + 3) / 4 * 3);
  std::uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : text) {
    const int v = t[c];
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xff);
    }
  }
  if (bits > 0 && (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

std::string encode(std::string_view bytes, Alphabet alphabet, bool pad) {
  const std::string_view symbols = alphabet == Alphabet::Standard ? kStandard : kUrl;
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) |
                            (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
    out += symbols[(n >> 18) & 63];
    out += symbols[(n >> 12) & 63];
    out += symbols[(n >> 6) & 63];
    out += symbols[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    out += symbols[(n >> 18) & 63];
    out += symbols[(n >> 12) & 63];
    if (pad) out += "==";
  } else if (rest == 2) {
    const std::uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += symbols[(n >> 18) & 63];
    out += symbols[(n >> 12) & 63];
    out += symbols[(n >> 6) & 63];
    if (pad) out += '=';
  }
  return out;
}

}  // namespace parvix::core::base64
