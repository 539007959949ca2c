#include "parvix/core/env.hpp"

#include <cstdlib>

#include "parvix/core/unicode.hpp"

namespace parvix::core::env {

std::optional<std::string> read(std::string_view name) {
  const char* raw = std::getenv(std::string(name).c_str());
  if (!raw) return std::nullopt;
  std::string_view value(raw);
  if (!unicode::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> read_normalized(std::string_view name) {
  auto v = read(name);
  if (!v) return std::nullopt;
  return unicode::ascii_lower(unicode::trim(*v));
}

}  // namespace parvix::core::env

namespace parvix::core::domain {

std::optional<bool> env_flag(std::string_view name) {
  auto v = env::read_normalized(name);
  if (!v) return std::nullopt;
  if (*v == "1" || *v == "true" || *v == "yes" || *v == "on") return true;
  if (*v == "0" || *v == "false" || *v == "no" || *v == "off") return false;
  return std::nullopt;
}

}  // namespace parvix::core::domain
