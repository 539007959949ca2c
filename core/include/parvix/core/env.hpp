#pragma once
// Environment switches, read at the point of use. A value that is not valid
// UTF-8 counts as unset.
#include <charconv>
#include <optional>
#include <string>
#include <string_view>

namespace parvix::core::env {

// The variable's value when it is set and valid UTF-8.
std::optional<std::string> read(std::string_view name);
// Trimmed of Unicode white space, A-Z lower-cased.
std::optional<std::string> read_normalized(std::string_view name);

// Integer switch: trimmed value parsed as a whole decimal number inside
// [min, max]; anything else is none, so the caller takes its default.
template <class Int>
std::optional<Int> read_int(std::string_view name, Int min, Int max) {
  auto v = read_normalized(name);
  if (!v || v->empty()) return std::nullopt;
  Int out{};
  const char* first = v->data();
  const char* last = v->data() + v->size();
  if (*first == '+') ++first;
  auto [ptr, ec] = std::from_chars(first, last, out);
  if (ec != std::errc() || ptr != last || out < min || out > max) return std::nullopt;
  return out;
}

}  // namespace parvix::core::env

namespace parvix::core::domain {

// "1", "true", "yes", "on" → true; "0", "false", "no", "off" → false; anything
// else, unset or not UTF-8 → none. Compared after trimming and A-Z lower-casing.
std::optional<bool> env_flag(std::string_view name);

}  // namespace parvix::core::domain
