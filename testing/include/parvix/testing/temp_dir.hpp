#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace parvix::testing {

// A fresh folder removed with everything in it at destruction.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "parvix-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / std::string(name); }
  // Writes a file below the folder (creating parents) and returns its path.
  std::filesystem::path write(std::string_view relative, std::string_view content) const;

 private:
  std::filesystem::path path_;
};

}  // namespace parvix::testing
