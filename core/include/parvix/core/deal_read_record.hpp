#pragma once
// Small text helpers of the deal record assembled by the deal read.
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace parvix::core::deal_read::record {

// A copy of the first text that is not empty once trimmed of white space,
// trimmed; the empty text when there is none.
std::string first_non_empty(std::span<const std::string_view> texts);
std::string first_non_empty(std::initializer_list<std::string_view> texts);

}  // namespace parvix::core::deal_read::record
