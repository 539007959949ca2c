// The desktop program's secret store: install, settings move and exit flush.
#include "parvix/desktop/secret_setup.hpp"

#include <spdlog/spdlog.h>

#include "parvix/store/repo_settings.hpp"

namespace parvix::desktop::secret_setup {

std::shared_ptr<core::secrets::SecretStore> install() {
  return core::secrets::install_platform_secret_store(core::secrets::SecretAccess::ReadWrite);
}

void move_settings_secrets(const store::ValidatedStore& store) {
  if (auto moved = store::move_settings_secrets_out_of_row(store); !moved)
    spdlog::warn("Settings: the secrets of the settings stay in the database for now: {}", moved.error().text());
}

void flush_at_exit() {
  if (auto s = core::secrets::installed_secret_store()) s->flush_at_exit();
}

}  // namespace parvix::desktop::secret_setup
