#include "parvix/core/deal_read_record.hpp"

#include "parvix/core/unicode.hpp"

namespace parvix::core::deal_read::record {

std::string first_non_empty(std::span<const std::string_view> texts) {
  for (auto text : texts) {
    auto trimmed = unicode::trim(text);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return {};
}

std::string first_non_empty(std::initializer_list<std::string_view> texts) {
  return first_non_empty(std::span<const std::string_view>(texts.begin(), texts.size()));
}

}  // namespace parvix::core::deal_read::record
