#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "parvix/testing/temp_dir.hpp"

namespace parvix::testing {

// Sets or unsets environment variables and restores every one it touched.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  ScopedEnv& set(std::string_view name, std::string_view value);
  ScopedEnv& unset(std::string_view name);

 private:
  void remember(const std::string& name);
  std::map<std::string, std::optional<std::string>> saved_;
};

// A temp folder as HOME for the scope; the application data folder lies below it.
class ScopedHome {
 public:
  ScopedHome();
  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path app_data_dir() const;
  // Writes a file into the application data folder.
  std::filesystem::path write_app_file(std::string_view name, std::string_view content) const;

 private:
  TempDir dir_;
  ScopedEnv env_;
};

}  // namespace parvix::testing
