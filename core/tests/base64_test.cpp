#include "parvix/core/base64.hpp"

#include <gtest/gtest.h>

namespace parvix::core::base64 {
namespace {

TEST(Base64, RoundTripsAndAlphabets) {
  const std::string bytes = "\xfb\xff\xbf hi\xc3\xa9";
  EXPECT_EQ(encode(bytes, Alphabet::Standard, true), "+/+/IGhpw6k=");
  EXPECT_EQ(encode(bytes, Alphabet::Url, false), "-_-_IGhpw6k");
  EXPECT_EQ(decode("-_-_IGhpw6k", Alphabet::Url, Padding::None), bytes);
  EXPECT_EQ(decode("-_-_IGhpw6k=", Alphabet::Url, Padding::Required), bytes);
  EXPECT_EQ(decode("+/+/IGhpw6k=", Alphabet::Standard, Padding::Required), bytes);
  EXPECT_EQ(decode("", Alphabet::Url, Padding::None), "");
  EXPECT_EQ(encode("", Alphabet::Url, true), "");
}

TEST(Base64, StrictDecodingRefusals) {
  struct Case {
    const char* text;
    Alphabet alphabet;
    Padding padding;
  };
  const Case refused[] = {
      {"-_-_IGhpw6k=", Alphabet::Url, Padding::None},      // "=" when none is allowed
      {"+/+/IGhpw6k", Alphabet::Url, Padding::None},       // standard symbols in the URL alphabet
      {"-_-_IGhpw6k", Alphabet::Url, Padding::Required},   // missing padding
      {"aGk==", Alphabet::Url, Padding::Required},         // wrong length
      {"aGk=aGk=", Alphabet::Url, Padding::Required},      // "=" inside
      {"aGl=", Alphabet::Url, Padding::Required},          // non-zero trailing bits
      {"aGl", Alphabet::Url, Padding::None},               // non-zero trailing bits
      {"aGlzA", Alphabet::Url, Padding::None},             // a lone trailing symbol
      {"aG k", Alphabet::Url, Padding::None},              // white space
      {"a===", Alphabet::Standard, Padding::Required},
  };
  for (const auto& c : refused) EXPECT_FALSE(decode(c.text, c.alphabet, c.padding).has_value()) << c.text;
}

}  // namespace
}  // namespace parvix::core::base64
