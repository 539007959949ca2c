#pragma once
// The two senses of the deal read's environment switches, read at each call.
// Values are trimmed and compared case-sensitively; a value that is not valid
// UTF-8 counts as unset.
#include <string_view>

#include "parvix/core/env.hpp"
#include "parvix/core/unicode.hpp"

namespace parvix::pipelines::deal_read::switches {

// On unless the value is exactly "0", "off" or "false".
inline bool on_unless_off(std::string_view name) {
  auto value = core::env::read(name);
  if (!value) return true;
  auto v = core::unicode::trim(*value);
  return v != "0" && v != "off" && v != "false";
}

// Off unless the value is exactly "1", "on" or "true".
inline bool off_unless_on(std::string_view name) {
  auto value = core::env::read(name);
  if (!value) return false;
  auto v = core::unicode::trim(*value);
  return v == "1" || v == "on" || v == "true";
}

}  // namespace parvix::pipelines::deal_read::switches
