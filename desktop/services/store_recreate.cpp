// Re-creating the database that start-up gave up on (the old set moved aside
// under backup names first), and the shared read-only store.
#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "parvix/desktop/settings_files.hpp"
#include "services/db_recovery.hpp"

namespace parvix::desktop::db_recovery {

namespace {

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// One rename that never replaces a file already at `to`.
std::expected<void, std::string> rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  int err = errno;
  if (err == EINVAL || err == ENOSYS) {
    // A file system without the flag: a hard link refuses an existing name too.
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return {};
    }
    err = errno;
  }
  return std::unexpected(std::string(std::strerror(err)));
}

std::mutex g_ro_mu;
std::shared_ptr<store::ReadOnlyStore> g_ro_store;
std::optional<fs::path> g_ro_path;

}  // namespace

std::expected<void, std::string> retry_remove_or_rename(const fs::path& from, const fs::path& to,
                                                        const RecoveryEnv& env) {
  std::string last = "not attempted";
  for (auto wait : kMoveWaits) {
    if (wait.count() > 0) env.sleeper->sleep_for(wait);
    auto r = env.move_file ? env.move_file(from, to) : rename_no_replace(from, to);
    if (r) return {};
    last = r.error();
    if (!path_exists(from)) break;  // gone: nothing left to move
  }
  return std::unexpected(last);
}

BackupMove backup_db_files(const fs::path& db_path, const RecoveryEnv& env) {
  BackupMove out;
  if (auto parent = db_path.parent_path(); !parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) {
      if (path_exists(db_path)) out.main_not_moved = "IO error: " + ec.message();
      return out;
    }
  }
  std::string name = db_path.filename().string();
  if (name.empty()) name = "parvix.db";
  const fs::path dir = db_path.parent_path();
  auto main_target = [&](std::int64_t ts) { return dir / fmt::format("{}.bak.{}", name, ts); };
  auto companion_target = [&](std::string_view s, std::int64_t ts) {
    return sidecar(sidecar(db_path, s), fmt::format(".bak.{}", ts));
  };
  // One stamp for the whole set that no earlier backup has taken.
  std::int64_t ts = std::max<std::int64_t>(0, env.clock->unix_seconds());
  while (path_exists(main_target(ts)) || path_exists(companion_target("-wal", ts)) || path_exists(companion_target("-shm", ts)))
    ++ts;

  std::vector<std::pair<fs::path, fs::path>> moved;
  for (auto s : {std::string_view("-wal"), std::string_view("-shm")}) {
    const fs::path src = sidecar(db_path, s);
    if (!path_exists(src)) continue;
    if (auto r = retry_remove_or_rename(src, companion_target(s, ts), env); r)
      moved.emplace_back(src, companion_target(s, ts));
    else
      spdlog::warn("startup: could not move a database companion aside error={} path={}", r.error(), src.string());
  }
  if (path_exists(db_path)) {
    if (auto r = retry_remove_or_rename(db_path, main_target(ts), env); r) {
      out.backup = main_target(ts);
    } else {
      spdlog::warn("startup: could not move the database aside error={} path={}", r.error(), db_path.string());
      out.main_not_moved = r.error();
      // The file stays in use: its log comes back with it.
      for (const auto& [src, dst] : moved) (void)rename_no_replace(dst, src);
    }
  }
  return out;
}

std::expected<Recreated, std::string> recreate_store(const fs::path& db_path, const RecoveryEnv& env) {
  auto moved = backup_db_files(db_path, env);
  if (moved.main_not_moved) {
    return std::unexpected(fmt::format("could not set the database aside: {}", *moved.main_not_moved));
  }
  auto fresh = connect_with(db_path, env);
  if (!fresh) {
    auto text = fmt::format("Failed to create database after recovery: {}", fresh.error().message);
    if (env.fatal) env.fatal(text);
    std::fprintf(stderr, "%s\n", text.c_str());
    std::exit(1);
  }
  if (auto m = fresh->migrate(store::MigrationRunOptions{.migrations = env.migrations}); !m) {
    auto text = fmt::format("Failed to run migrations after recovery: {}", m.error().message);
    if (env.fatal) env.fatal(text);
    std::fprintf(stderr, "%s\n", text.c_str());
    std::exit(1);
  }
  return Recreated{std::move(*fresh), moved.backup};
}

void set_readonly_store_path(fs::path path) {
  std::lock_guard lock(g_ro_mu);
  if (!g_ro_store) g_ro_path = std::move(path);
}

std::expected<std::shared_ptr<store::ReadOnlyStore>, std::string> get_readonly_store() {
  // One opening at a time; later callers wait for it and share its pool.
  std::lock_guard lock(g_ro_mu);
  if (g_ro_store) return g_ro_store;
  // The path start-up opened, else the same resolution start-up uses.
  const fs::path path = g_ro_path ? *g_ro_path : fs::path(settings::load_db_config().path);
  auto opened = store::ReadOnlyStore::connect_readonly(path);
  if (!opened) return std::unexpected(opened.error().message);
  g_ro_store = std::move(*opened);
  return g_ro_store;
}

}  // namespace parvix::desktop::db_recovery
