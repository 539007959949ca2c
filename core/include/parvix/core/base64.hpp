#pragma once
// Strict Base64 (RFC 4648): the standard and the URL-safe alphabet, with
// padding refused or required in its canonical form. Decoding refuses white
// space, stray "=", a lone trailing symbol and non-zero trailing bits.
#include <optional>
#include <string>
#include <string_view>

namespace parvix::core::base64 {

enum class Alphabet { Standard, Url };
enum class Padding {
  None,      // no "=" anywhere
  Required,  // length a multiple of 4, a short last group carries exactly the "=" it needs
};

std::optional<std::string> decode(std::string_view text, Alphabet alphabet, Padding padding);
std::string encode(std::string_view bytes, Alphabet alphabet, bool pad);

}  // namespace parvix::core::base64
