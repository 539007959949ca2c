// The try-macro: values pass through, failures return early and convert.
#include <gtest/gtest.h>

#include <string>

#include "parvix/core/error.hpp"

namespace parvix::core {
namespace {

enum class OuterKind { Wrapped };
struct OuterError {
  OuterKind kind = OuterKind::Wrapped;
  std::string message;
  OuterError(CoreError e) : message("outer: " + e.message) {}  // NOLINT: conversion under test
};

CoreResult<int> parse_digit(char c) {
  if (c < '0' || c > '9') return core_error(CoreErrorKind::InvalidInput, std::string("not a digit: ") + c);
  return c - '0';
}

CoreResult<void> check_even(int n) {
  if (n % 2) return core_error(CoreErrorKind::InvalidInput, "odd");
  return {};
}

std::expected<int, OuterError> twice_even(char c, int* reached) {
  int n = PARVIX_TRY(parse_digit(c));
  PARVIX_TRY(check_even(n));
  ++*reached;
  return n * 2;
}

TEST(TryMacro, PassesValuesAndReturnsConvertedFailures) {
  int reached = 0;
  EXPECT_EQ(twice_even('4', &reached).value(), 8);
  EXPECT_EQ(reached, 1);
  auto bad = twice_even('x', &reached);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "outer: not a digit: x");
  auto odd = twice_even('3', &reached);
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().message, "outer: odd");
  EXPECT_EQ(reached, 1);
}

}  // namespace
}  // namespace parvix::core
