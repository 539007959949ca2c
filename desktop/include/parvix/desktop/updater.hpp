#pragma once
// The updater: checks the signed update manifest of the configured endpoints
// and reports whether a newer version exists. A Linux package is not replaced
// in place, so installing answers an error.
#include <string>
#include <string_view>

#include "parvix/core/json.hpp"
#include "parvix/desktop/app_config.hpp"
#include "parvix/desktop/command.hpp"

namespace parvix::desktop {

inline constexpr std::string_view kInstallInPlaceText =
    "Updates cannot be installed in place on Linux; install the new version with the system's package manager";
inline constexpr std::string_view kNoUpdateSourceText = "No update source is configured in this build";

// Checks `data` against a minisign signature file (pure "Ed" or prehashed
// "ED", and the signed trusted comment) with the Base64 of a minisign public
// key file.
CommandResult<void> verify_minisign(std::string_view data, std::string_view signature_file,
                                    std::string_view pubkey_base64);

// Null when the running version is current, else the update's "version",
// "currentVersion", "date" and "body".
CommandResult<core::json::Value> check_for_update(const AppConfig& config);

}  // namespace parvix::desktop
