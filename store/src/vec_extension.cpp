#include "vec_extension.hpp"

#include <unistd.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include <spdlog/spdlog.h>

#ifndef PARVIX_VEC0_SO
#define PARVIX_VEC0_SO ""
#endif

namespace parvix::store::detail {
namespace {

namespace fs = std::filesystem;

// Beside the running program first, then where the build found it.
std::optional<fs::path> find_extension() {
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    auto beside = exe.parent_path() / "vec0.so";
    if (fs::is_regular_file(beside, ec)) return beside;
  }
  fs::path built(PARVIX_VEC0_SO);
  if (!built.empty() && fs::is_regular_file(built, ec)) return built;
  return std::nullopt;
}

enum class State { Untried, Loaded, Failed };

struct VecState {
  std::mutex mu;
  State state = State::Untried;
  fs::path path;
};

VecState& vec_state() {
  static VecState s;
  return s;
}

// 0 on success, else SQLite's code with its message in `error`.
int load_into(sqlite3* db, const fs::path& path, std::string& error) {
  int rc = sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 1, nullptr);
  if (rc != SQLITE_OK) {
    error = sqlite3_errmsg(db);
    return rc;
  }
  char* err = nullptr;
  rc = sqlite3_load_extension(db, path.c_str(), "sqlite3_vec_init", &err);
  if (rc != SQLITE_OK) error = err ? err : sqlite3_errstr(rc);
  sqlite3_free(err);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  return rc;
}

}  // namespace

void load_vec_extension(sqlite3* db) {
  auto& s = vec_state();
  std::lock_guard lock(s.mu);
  if (s.state == State::Failed) return;
  std::string error;
  if (s.state == State::Untried) {
    auto found = find_extension();
    if (!found) {
      s.state = State::Failed;
      spdlog::warn("sqlite-vec auto-extension registration failed rc={} error=vec0.so not found beside the program or at {}",
                   SQLITE_ERROR, PARVIX_VEC0_SO);
      return;
    }
    int rc = load_into(db, *found, error);
    if (rc != SQLITE_OK) {
      s.state = State::Failed;
      spdlog::warn("sqlite-vec auto-extension registration failed rc={} error={}", rc, error);
      return;
    }
    s.path = *found;
    s.state = State::Loaded;
    return;
  }
  if (int rc = load_into(db, s.path, error); rc != SQLITE_OK)
    spdlog::warn("sqlite-vec: could not load into a new connection rc={} error={}", rc, error);
}

}  // namespace parvix::store::detail
