#pragma once
// The desktop program's secret store over its life: installed at start, the
// settings row's secrets moved into it once the database is open, and one
// last flush of staged secrets at an orderly exit.
#include <memory>

#include "parvix/core/secret_store.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::desktop::secret_setup {

// Installs the program's store (reads and writes; the Secret Service, or the
// owner-only file when none answers). The back end is chosen on first use.
std::shared_ptr<core::secrets::SecretStore> install();

// Moves secrets that an older release left in the settings row into the
// store; a failure is logged and start-up goes on.
void move_settings_secrets(const store::ValidatedStore& store);

// Tries one last flush of staged secrets and warns with the keys still staged.
void flush_at_exit();

}  // namespace parvix::desktop::secret_setup
