#include "parvix/testing/scoped_env.hpp"

#include <cstdlib>

#include "parvix/core/app_data.hpp"

namespace parvix::testing {

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved_) {
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
}

void ScopedEnv::remember(const std::string& name) {
  if (saved_.contains(name)) return;
  const char* old = std::getenv(name.c_str());
  saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
}

ScopedEnv& ScopedEnv::set(std::string_view name, std::string_view value) {
  std::string n(name);
  remember(n);
  ::setenv(n.c_str(), std::string(value).c_str(), 1);
  return *this;
}

ScopedEnv& ScopedEnv::unset(std::string_view name) {
  std::string n(name);
  remember(n);
  ::unsetenv(n.c_str());
  return *this;
}

ScopedHome::ScopedHome() : dir_("parvix-home") { env_.set("HOME", dir_.path().string()); }

std::filesystem::path ScopedHome::app_data_dir() const { return core::config::get_app_data_dir(); }

std::filesystem::path ScopedHome::write_app_file(std::string_view name, std::string_view content) const {
  auto rel = std::filesystem::relative(app_data_dir(), dir_.path()) / std::string(name);
  return dir_.write(rel.string(), content);
}

}  // namespace parvix::testing
