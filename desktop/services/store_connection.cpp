// Opening the database at start-up: the restore of a better backup, the
// upgrade with its checksum repair and lock waits, and what is kept, set aside
// or carried over when the upgrade fails.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include "parvix/core/unicode.hpp"
#include "parvix/store/busy.hpp"
#include "services/db_recovery.hpp"

namespace parvix::desktop::db_recovery {

namespace {

std::mutex g_notice_mu;
std::optional<std::string> g_notice;

void report(const RecoveryEnv& env, const std::string& line) {
  if (env.report_line) {
    env.report_line(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  }
}

[[noreturn]] void die(const RecoveryEnv& env, const std::string& text) {
  if (env.fatal) env.fatal(text);
  std::fprintf(stderr, "%s\n", text.c_str());
  std::exit(1);
}

void close_store(store::ValidatedStore& s) {
  if (s.pool()) s.pool()->close();
  if (s.telemetry_pool() && s.telemetry_pool() != s.pool()) s.telemetry_pool()->close();
}

// A count that fails because its table is not there counts 0; any other
// failure leaves the amount of data unknown.
template <class T>
T count_or_flag(const store::ValidatedStore& s, std::string_view sql, bool& unreadable) {
  auto conn = s.acquire();
  if (!conn) {
    unreadable = true;
    return 0;
  }
  auto n = (*conn)->query_one<std::int64_t>(sql);
  if (n) return static_cast<T>(std::max<std::int64_t>(0, *n));
  if (n.error().message.find("no such table") == std::string::npos) unreadable = true;
  return 0;
}

// The program lock of one database, held for the life of the process.
std::mutex g_lock_mu;
std::map<std::string, int> g_instance_locks;

bool take_instance_lock(const fs::path& db_path) {
  std::lock_guard lock(g_lock_mu);
  auto key = fs::absolute(db_path).lexically_normal().string();
  if (g_instance_locks.contains(key)) return true;
  std::error_code ec;
  if (auto parent = db_path.parent_path(); !parent.empty()) fs::create_directories(parent, ec);
  int fd = ::open((db_path.string() + ".ui-lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return true;  // no lock file possible here: nothing to guard with
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  g_instance_locks.emplace(key, fd);
  return true;
}

// Step 8 of the sequence: connections and settings from the set-aside file.
void salvage_config_from_backup(const store::ValidatedStore& fresh, const fs::path& db_path,
                                const std::string& why_text, bool could_not_open, const RecoveryEnv& env) {
  auto backups = list_backups(db_path);
  if (backups.empty()) return;
  const auto& candidate = backups.front();
  const fs::path tmp = sidecar(db_path, ".salvage-tmp");
  remove_db_set(tmp);
  std::expected<SalvageResult, std::string> copied;
  std::error_code ec;
  fs::copy_file(candidate.path, tmp, fs::copy_options::overwrite_existing, ec);
  if (!ec && candidate.wal) fs::copy_file(*candidate.wal, sidecar(tmp, "-wal"), fs::copy_options::overwrite_existing, ec);
  if (ec) {
    copied = std::unexpected("IO error: " + ec.message());
  } else if (auto r = salvage_config_tables(fresh, tmp); r) {
    copied = std::move(*r);
  } else {
    copied = std::unexpected(r.error().message);
  }
  remove_db_set(tmp);
  if (copied) {
    report(env, fmt::format("[DB] Carried connections and settings over from {}: {}", candidate.path.string(),
                            describe(*copied)));
  } else {
    report(env, fmt::format("[DB] Could not carry connections and settings over from {}: {}",
                            candidate.path.string(), copied.error()));
  }
  set_startup_notice(fmt::format(
      "The database could not be {} ({}) and was set aside at {}. Your connections and settings were carried over "
      "and your data is re-importing; Jorv support can recover the rest from that file.",
      could_not_open ? "opened" : "upgraded", why_text, candidate.path.string()));
}

}  // namespace

const RecoveryEnv& default_env() {
  static const RecoveryEnv env;
  return env;
}

// ---------------------------------------------------------------------------
// The notice

void set_startup_notice(std::string text) {
  std::lock_guard lock(g_notice_mu);
  if (!g_notice) g_notice = std::move(text);
}

std::optional<std::string> startup_notice() {
  std::lock_guard lock(g_notice_mu);
  return g_notice;
}

void detail::reset_startup_notice_for_tests() {
  std::lock_guard lock(g_notice_mu);
  g_notice.reset();
}

// ---------------------------------------------------------------------------
// Counts and tests

std::string DataCounts::describe() const {
  return fmt::format("{{projects: {}, companies: {}, emails: {}, transcripts: {}{}}}", projects, companies, emails,
                     transcripts, unreadable ? ", unreadable: true" : "");
}

DataCounts data_counts(const store::ValidatedStore& s) {
  DataCounts c;
  bool projects_failed = false;
  c.projects = count_or_flag<std::int64_t>(
      s, "SELECT COUNT(*) FROM projects WHERE COALESCE(status, '') <> 'archived'", projects_failed);
  c.companies = count_or_flag<std::int64_t>(
      s, "SELECT COUNT(*) FROM companies WHERE COALESCE(status, '') <> 'archived'", projects_failed);
  c.emails = count_or_flag<std::uint32_t>(s, "SELECT COUNT(*) FROM emails", c.unreadable);
  c.transcripts =
      count_or_flag<std::uint32_t>(s, "SELECT COUNT(*) FROM documents WHERE doc_type = 'transcript'", c.unreadable);
  if (projects_failed) {
    c.projects = 0;
    c.companies = 0;
    c.unreadable = true;
  }
  return c;
}

bool store_is_populated(const store::ValidatedStore& s, const fs::path& db_path) {
  auto counts = data_counts(s);
  if (counts.total() != 0 || counts.unreadable) return true;
  std::error_code ec;
  auto size = fs::file_size(db_path, ec);
  return !ec && size >= kPopulatedFileSize;
}

bool recovery_enabled() {
  const char* v = std::getenv("PARVIX_DB_RECOVERY");
  if (!v) return true;
  auto text = core::unicode::ascii_lower(core::unicode::trim(v));
  return !(text == "0" || text == "off" || text == "false");
}


store::StoreResult<store::ValidatedStore> connect_with(const fs::path& path, const RecoveryEnv& env) {
  auto s = env.busy_timeout ? store::ValidatedStore::connect_with_busy_timeout(path, *env.busy_timeout)
                            : store::ValidatedStore::connect(path);
  if (!s) return s;
  return s->with_clock(*env.clock);
}

// ---------------------------------------------------------------------------
// The migration step

MigrationOutcome migrate_with_repair(const store::ValidatedStore& s, const RecoveryEnv& env) {
  const store::MigrationRunOptions options{.migrations = env.migrations, .refuse_unknown_applied = true};
  MigrationOutcome out{s.migrate(options), {}, false};
  if (!recovery_enabled()) {
    out.locked = !out.result && is_locked_error(out.result.error());
    return out;
  }

  if (!out.result && store::migration_checksum_mismatch_version(out.result.error())) {
    auto repair = [&]() -> store::StoreResult<void> {
      auto entries = PARVIX_TRY(s.list_migrations_combined(env.migrations));
      std::span<const store::EmbeddedMigration> list = env.migrations;
      if (list.empty()) list = store::embedded_migrations();
      auto conn = PARVIX_TRY(s.acquire());
      for (const auto& e : entries) {
        if (e.state != "checksum_mismatch") continue;
        auto it = std::ranges::find(list, e.version, &store::EmbeddedMigration::version);
        if (it == list.end()) continue;
        PARVIX_TRY(conn->execute(fmt::format("UPDATE {} SET checksum = ? WHERE version = ?", store::kMigrationsTable),
                                 store::BlobRef(it->checksum), e.version));
        out.repaired_versions.push_back(e.version);
      }
      return {};
    }();
    if (!repair) spdlog::warn("startup: could not repair migration checksums error={}", repair.error().message);
    if (!out.repaired_versions.empty()) {
      spdlog::info(
          "startup: re-recorded the checksum of migrations whose file changed after they ran; retrying the upgrade "
          "versions={}",
          fmt::format("{}", out.repaired_versions));
      // The changed text is accepted, but never silently: the user hears of it.
      set_startup_notice(fmt::format(
          "Migrations {} changed after they ran on this database; their recorded checksums were replaced and the "
          "upgrade went on. If Parvix misbehaves, send this notice to Jorv support.",
          fmt::join(out.repaired_versions, ", ")));
      out.result = s.migrate(options);
    }
  }

  for (auto wait : kLockWaits) {
    if (out.result || !is_locked_error(out.result.error())) break;
    spdlog::warn("startup: the database is locked by another process; waiting before retrying the upgrade delay_ms={}",
                 wait.count());
    env.sleeper->sleep_for(wait);
    out.result = s.migrate(options);
  }
  out.locked = !out.result && is_locked_error(out.result.error());
  return out;
}

// ---------------------------------------------------------------------------
// The sequence

bool holds_instance_lock(const fs::path& db_path) {
  std::lock_guard lock(g_lock_mu);
  return g_instance_locks.contains(fs::absolute(db_path).lexically_normal().string());
}

bool may_reap_orphan_runs(const store::ValidatedStore& s, const fs::path& db_path) {
  if (!holds_instance_lock(db_path)) return false;
  auto conn = s.acquire();
  if (!conn) return false;
  auto st = (*conn)->prepare(
      "SELECT holder_pid, holder_host, expires_at FROM pipeline_lease WHERE id = 1 AND holder_id IS NOT NULL");
  if (!st) return (st.error().message.find("no such table") != std::string::npos);
  auto row = st->step();
  if (!row) return false;
  if (!*row) return true;  // nobody holds the lease
  const auto pid = st->row().get_or<std::optional<std::int64_t>>("holder_pid", std::nullopt);
  const auto host = st->row().get_or<std::optional<std::string>>("holder_host", std::nullopt);
  const auto expires = st->row().get_or<std::int64_t>("expires_at", 0);
  if (expires <= s.clock().unix_seconds()) return true;  // a lease that ran out
  if (pid && *pid == ::getpid()) return true;
  char name[256] = {};
  if (pid && host && ::gethostname(name, sizeof name - 1) == 0 && *host == name && *pid > 0 &&
      ::kill(static_cast<pid_t>(*pid), 0) != 0 && errno == ESRCH)
    return true;  // its holder on this machine is gone
  return false;
}

store::ValidatedStore connect_store_with_recovery(const fs::path& db_path, const RecoveryEnv& env) {
  set_readonly_store_path(db_path);

  // A second parvix-ui on the same database only opens it: the first one
  // owns its repair.
  if (!take_instance_lock(db_path)) {
    report(env, fmt::format("[DB] Another Parvix window program has {} open; opening it without recovery",
                            db_path.string()));
    auto s = connect_with(db_path, env);
    if (!s) die(env, fmt::format("Failed to open database: {}", s.error().message));
    return std::move(*s);
  }

  finish_interrupted_restore(db_path);

  // 1. Restore a better backup.
  if (auto restored = try_restore_from_backup(db_path, env)) {
    report(env, fmt::format("[DB] Restored {} ({} emails, {} transcripts, {} deals) over the live database ({} emails), "
                            "kept at {}",
                            restored->restored_from.string(), restored->backup_counts.emails,
                            restored->backup_counts.transcripts, restored->backup_counts.projects,
                            restored->live.emails, restored->replaced_live.string()));
  }

  // 2. Connect.
  auto connected = connect_with(db_path, env);
  for (std::size_t i = 0; !connected && is_locked_error(connected.error()) && i < std::size(kLockWaits); ++i) {
    env.sleeper->sleep_for(kLockWaits[i]);
    connected = connect_with(db_path, env);
  }
  if (!connected) {
    const std::string err = connected.error().message;
    if (is_locked_error(connected.error()))
      die(env, fmt::format("Failed to open database: another Parvix process holds it ({}). Quit Parvix fully and "
                           "start it again.",
                           err));
    report(env, fmt::format("[DB] Connection failed: {}. Recreating database at {}", err, db_path.string()));
    std::error_code ec;
    bool had_content = fs::file_size(db_path, ec) > 0 && !ec;
    auto fresh = recreate_store(db_path, env);
    if (!fresh) die(env, fmt::format("Failed to open database: {}; {}", err, fresh.error()));
    if (had_content) salvage_config_from_backup(fresh->store, db_path, err, true, env);
    return std::move(fresh->store);
  }
  store::ValidatedStore s = std::move(*connected);

  // 3. Migrate.
  auto outcome = migrate_with_repair(s, env);
  if (outcome.result) return s;
  const store::StoreError& error = outcome.result.error();

  // 4. A database of a newer program stays as it is.
  if (auto v = extract_missing_migration_version(error)) {
    report(env, fmt::format("[DB] Migration {} missing from this binary. The database was created by a newer app. "
                            "Skipping migrations and continuing with the existing database. Please update the app.",
                            *v));
    set_startup_notice(fmt::format("The database was created by a newer version of Parvix (migration {} is unknown "
                                   "to this one) and was left as it is, not upgraded. Please update the app.",
                                   *v));
    return s;
  }

  // 5. Recovery switched off: nothing is moved.
  if (!recovery_enabled()) {
    report(env, fmt::format("[DB] Migration failed: {}. Recovery is off (PARVIX_DB_RECOVERY); keeping the database "
                            "at {} as it is",
                            error.message, db_path.string()));
    set_startup_notice(fmt::format("The database upgrade failed ({}) and database recovery is switched off, so the "
                                   "database was left as it is, not upgraded.",
                                   error.message));
    return s;
  }

  // 6. A busy database that holds data is kept.
  const bool populated = store_is_populated(s, db_path);
  if (populated && outcome.locked) {
    report(env, fmt::format("[DB] Migration blocked by a lock on a populated database; keeping it: {}", error.message));
    spdlog::error("Migration blocked by a lock on a populated database; keeping it error={}", error.message);
    set_startup_notice(fmt::format("The database upgrade could not run because another Parvix process still had the "
                                   "database open ({}). Quit Parvix fully and start it again.",
                                   error.message));
    return s;
  }

  // 7. Set aside and re-create.
  report(env, fmt::format("[DB] Migration failed: {}. Recreating database at {}", error.message, db_path.string()));
  const std::string error_text = error.message;
  close_store(s);
  auto fresh = recreate_store(db_path, env);
  if (!fresh) {
    // The old file is still there: keep using it rather than fail every start.
    report(env, fmt::format("[DB] {}; keeping the database at {} as it is", fresh.error(), db_path.string()));
    set_startup_notice(fmt::format("The database could not be upgraded ({}) and could not be set aside ({}); it was "
                                   "left as it is, not upgraded.",
                                   error_text, fresh.error()));
    auto again = connect_with(db_path, env);
    if (!again) die(env, fmt::format("Failed to open database: {}", again.error().message));
    return std::move(*again);
  }
  if (populated) salvage_config_from_backup(fresh->store, db_path, error_text, false, env);
  return std::move(fresh->store);
}

}  // namespace parvix::desktop::db_recovery
