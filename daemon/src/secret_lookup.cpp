#include "parvix/daemon/secret_lookup.hpp"

#include "parvix/core/env.hpp"

namespace parvix::daemon {

std::optional<std::string> lookup_env_secret(std::string_view key) {
  if (auto v = core::env::read(key)) return v;
  std::string upper(key);
  for (auto& ch : upper) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    else if (ch == '-') ch = '_';
  }
  return core::env::read(upper);
}

}  // namespace parvix::daemon
