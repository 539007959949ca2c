#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace parvix::daemon {

// The daemon's secrets come from its environment: the variable named exactly
// `key`, else the key upper-cased with "-" as "_". Values that are not valid
// UTF-8 count as unset; an empty value counts as set.
std::optional<std::string> lookup_env_secret(std::string_view key);

}  // namespace parvix::daemon
