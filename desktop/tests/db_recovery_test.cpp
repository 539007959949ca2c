// Start-up recovery on real files: lock waits against a helper process that
// holds the write lock, checksum repair, newer databases, setting aside with
// the carry-over, the restore of a backup (also when the program is killed in
// the middle of it), backup names, and the carry-over itself.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "parvix/core/hash.hpp"
#include "parvix/store/repo_app_auth.hpp"
#include "parvix/testing/fake_clock.hpp"
#include "parvix/testing/log_capture.hpp"
#include "parvix/testing/scoped_env.hpp"
#include "parvix/testing/temp_dir.hpp"
#include "services/db_recovery.hpp"

namespace parvix::desktop::db_recovery {
namespace {

using parvix::testing::FakeClock;
using parvix::testing::LogCapture;
using parvix::testing::ScopedEnv;
using parvix::testing::ScopedHome;
using parvix::testing::TempDir;

template <class T>
T must(store::StoreResult<T> r) {
  if (!r) throw std::runtime_error(r.error().message);
  return std::move(*r);
}

store::EmbeddedMigration extra(std::int64_t version, std::string description, std::string_view sql) {
  store::EmbeddedMigration m;
  m.version = version;
  m.description = std::move(description);
  m.sql = sql;
  m.checksum = core::sha384(sql);
  m.file_name = std::to_string(version) + "_test.sql";
  return m;
}

// The embedded list with test migrations after it.
std::vector<store::EmbeddedMigration> list_with(std::vector<store::EmbeddedMigration> extras) {
  std::vector<store::EmbeddedMigration> out(store::embedded_migrations().begin(), store::embedded_migrations().end());
  for (auto& e : extras) out.push_back(std::move(e));
  return out;
}

const std::vector<store::EmbeddedMigration>& lock_list() {
  static const auto list = list_with({extra(99990000000001, "lock probe", "CREATE TABLE lock_probe (x INTEGER);")});
  return list;
}
// Fails on a database with two active projects, as an upgrade that meets data
// it did not expect; passes on a fresh one.
const std::vector<store::EmbeddedMigration>& failing_list() {
  static const auto list =
      list_with({extra(99990000000002, "fails on data", "CREATE UNIQUE INDEX ux_test_status ON projects(status);")});
  return list;
}

// One migrated database, made once and copied into each test.
const fs::path& template_db() {
  static TempDir dir("parvix-recovery-template");
  static const fs::path path = [] {
    auto p = dir / "template.db";
    auto s = must(store::ValidatedStore::connect(p));
    if (auto m = s.migrate(); !m) throw std::runtime_error(m.error().message);
    s.pool()->close();
    return p;
  }();
  return path;
}

void exec_sql(const fs::path& db, std::string_view sql) {
  auto s = must(store::ValidatedStore::connect(db));
  auto conn = must(s.acquire());
  if (auto r = conn->execute_batch(sql); !r) throw std::runtime_error(r.error().message);
  conn = store::PooledConnection();
  s.pool()->close();
}

std::int64_t query_int(const fs::path& db, std::string_view sql) {
  auto s = must(store::ValidatedStore::connect(db));
  std::int64_t v;
  {
    auto conn = must(s.acquire());
    v = must(conn->query_one<std::int64_t>(sql));
  }
  s.pool()->close();
  return v;
}

constexpr std::string_view kUserData =
    "INSERT INTO projects (name, code, project_type, status, created_at, updated_at) VALUES "
    "('Acme renewal', 'ACME', 'Deal', 'active', 1, 1), ('Globex', 'GLOBEX', 'Deal', 'active', 1, 1);"
    "INSERT INTO connector_configs (connector_id, is_enabled, config_json, created_at, updated_at) "
    "VALUES ('salesforce', 1, '{\"org\":\"acme\"}', 1, 1);"
    "INSERT INTO sent_domain_allowlist (registrable_domain, first_seen_at, last_seen_at, sent_message_count, "
    "last_updated_at) VALUES ('acme.com', 1, 2, 3, 4);"
    "INSERT OR REPLACE INTO settings (key, value) VALUES ('onboarding', '{\"done\":true}');";

// A sleeper that records the waits and can act during one of them.
struct ActingSleeper final : core::Sleeper {
  std::vector<std::chrono::milliseconds> waits;
  std::function<void(std::chrono::milliseconds)> during;
  void sleep_for(std::chrono::milliseconds d) override {
    waits.push_back(d);
    if (during) during(d);
  }
};

class Recovery : public ::testing::Test {
 protected:
  ScopedHome home;
  ScopedEnv env_vars;
  TempDir dir;
  fs::path db = dir / "parvix.db";
  FakeClock clock{1'767'225'600};
  ActingSleeper sleeper;
  std::vector<std::string> lines;
  RecoveryEnv env;

  void SetUp() override {
    detail::reset_startup_notice_for_tests();
    env_vars.unset("PARVIX_DB_RECOVERY");
    env.sleeper = &sleeper;
    env.clock = &clock;
    env.busy_timeout = std::chrono::seconds(0);
    env.report_line = [this](const std::string& l) { lines.push_back(l); };
    env.fatal = [](const std::string& text) { throw std::runtime_error("fatal: " + text); };
  }

  void make_db(const fs::path& path, bool with_data) {
    fs::copy_file(template_db(), path, fs::copy_options::overwrite_existing);
    if (with_data) exec_sql(path, kUserData);
  }
  bool has_line(std::string_view start) const {
    return std::ranges::any_of(lines, [&](const std::string& l) { return l.starts_with(start); });
  }
  std::set<std::string> folder() const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(dir.path())) out.insert(e.path().filename().string());
    return out;
  }
  static std::int64_t count(store::ValidatedStore& s, std::string_view sql) {
    auto conn = must(s.acquire());
    return must(conn->query_one<std::int64_t>(sql));
  }
};

// ---------------------------------------------------------------------------
// A helper process holding the write lock: this test binary run again with
// PARVIX_TEST_LOCK_DB set. It prints "locked" and holds BEGIN EXCLUSIVE until
// its standard input closes.
TEST(LockHolder, HoldsTheWriteLockWhenAsked) {
  const char* path = std::getenv("PARVIX_TEST_LOCK_DB");
  if (!path) GTEST_SKIP() << "runs only as the helper process";
  auto conn = must(store::Connection::open({.path = path, .mode = store::OpenMode::ReadWrite}));
  if (!conn.execute_batch("BEGIN EXCLUSIVE")) std::_Exit(3);
  std::fputs("locked\n", stdout);
  std::fflush(stdout);
  char buf[16];
  while (::read(STDIN_FILENO, buf, sizeof buf) > 0) {
  }
  std::_Exit(0);
}

class LockHolderProcess {
 public:
  explicit LockHolderProcess(const fs::path& db) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], STDIN_FILENO);
      ::dup2(out[1], STDOUT_FILENO);
      ::close(in[1]);
      ::close(out[0]);
      ::setenv("PARVIX_TEST_LOCK_DB", db.c_str(), 1);
      ::execl("/proc/self/exe", "lock-holder", "--gtest_filter=LockHolder.*", nullptr);
      std::_Exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    std::string got;
    char c;
    while (got.find("locked\n") == std::string::npos && ::read(out[0], &c, 1) == 1) got += c;
    ::close(out[0]);
    if (got.find("locked\n") == std::string::npos) throw std::runtime_error("helper did not take the lock: " + got);
  }
  void release() {
    if (stdin_ < 0) return;
    ::close(stdin_);
    stdin_ = -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  ~LockHolderProcess() { release(); }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
};

TEST_F(Recovery, LockOnPopulatedDatabaseKeepsItAfterThreeWaits) {
  make_db(db, true);
  env.migrations = lock_list();
  LockHolderProcess holder(db);
  LogCapture logs;

  auto s = connect_store_with_recovery(db, env);

  EXPECT_TRUE(has_line("[DB] Migration blocked by a lock on a populated database; keeping it: "));
  EXPECT_TRUE(logs.contains(spdlog::level::warn, "delay_ms=2000"));
  EXPECT_TRUE(logs.contains(spdlog::level::warn, "delay_ms=4000"));
  EXPECT_TRUE(logs.contains(spdlog::level::warn, "delay_ms=8000"));
  EXPECT_EQ(sleeper.waits, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(2000),
                                                                     std::chrono::milliseconds(4000),
                                                                     std::chrono::milliseconds(8000)}));
  auto notice = startup_notice();
  ASSERT_TRUE(notice);
  EXPECT_TRUE(notice->starts_with("The database upgrade could not run because another Parvix process still had the "
                                  "database open (")) << *notice;
  EXPECT_TRUE(list_backups(db).empty());
  EXPECT_EQ(count(s, "SELECT COUNT(*) FROM projects"), 2);
}

TEST_F(Recovery, LockReleasedDuringTheSecondWaitLetsTheUpgradeRun) {
  make_db(db, true);
  env.migrations = lock_list();
  LockHolderProcess holder(db);
  sleeper.during = [&](std::chrono::milliseconds d) {
    if (d == std::chrono::milliseconds(4000)) holder.release();
  };

  auto s = connect_store_with_recovery(db, env);

  EXPECT_EQ(sleeper.waits.size(), 2u);
  EXPECT_EQ(count(s, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'lock_probe'"), 1);
  EXPECT_FALSE(startup_notice());
  EXPECT_TRUE(lines.empty());
}

TEST_F(Recovery, LockOnEmptyDatabaseRecreatesIt) {
  make_db(db, false);
  env.migrations = lock_list();
  LockHolderProcess holder(db);

  auto s = connect_store_with_recovery(db, env);

  EXPECT_EQ(sleeper.waits.size(), 3u);
  EXPECT_TRUE(has_line("[DB] Migration failed: "));
  EXPECT_EQ(list_backups(db).size(), 1u);
  EXPECT_EQ(count(s, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'lock_probe'"), 1);
  EXPECT_FALSE(startup_notice());  // nothing held data, nothing to carry
}

TEST_F(Recovery, ChangedChecksumIsReRecordedWithANotice) {
  make_db(db, true);
  exec_sql(db, "UPDATE schema_migrations SET checksum = x'00' WHERE version IN (20240101000000, 20260115000000)");
  LogCapture logs;

  auto s = connect_store_with_recovery(db, env);

  EXPECT_TRUE(logs.contains(spdlog::level::info, "startup: re-recorded the checksum of migrations whose file changed "
                                                 "after they ran; retrying the upgrade versions=[20240101000000, "
                                                 "20260115000000]"));
  EXPECT_TRUE(list_backups(db).empty());
  auto notice = startup_notice();
  ASSERT_TRUE(notice);
  EXPECT_NE(notice->find("20240101000000, 20260115000000"), std::string::npos);
  EXPECT_EQ(count(s, "SELECT COUNT(*) FROM projects"), 2);
  for (const auto& e : must(s.list_migrations_combined())) EXPECT_EQ(e.state, "applied") << e.version;
}

TEST_F(Recovery, NewerDatabaseIsKeptWithOrWithoutRecovery) {
  for (const char* recovery : {"on", "off"}) {
    SCOPED_TRACE(recovery);
    detail::reset_startup_notice_for_tests();
    lines.clear();
    env_vars.set("PARVIX_DB_RECOVERY", recovery);
    make_db(db, true);
    exec_sql(db, "INSERT INTO schema_migrations (version, description, success, checksum, execution_time) "
                 "VALUES (99999, 'from a newer app', 1, x'00', 0)");

    auto s = connect_store_with_recovery(db, env);

    EXPECT_TRUE(has_line("[DB] Migration 99999 missing from this binary. The database was created by a newer app. "
                         "Skipping migrations and continuing with the existing database. Please update the app."));
    EXPECT_TRUE(list_backups(db).empty());
    EXPECT_EQ(count(s, "SELECT COUNT(*) FROM projects"), 2);
    auto notice = startup_notice();
    ASSERT_TRUE(notice);
    EXPECT_NE(notice->find("newer version of Parvix"), std::string::npos);
    s.pool()->close();
  }
}

TEST_F(Recovery, FailedUpgradeOfPopulatedDatabaseSetsItAsideAndCarriesSettings) {
  make_db(db, true);
  exec_sql(db, "INSERT INTO app_auth_state (id, auth_mode, created_at, updated_at) VALUES (1, 'token', 1, 1)");
  env.migrations = failing_list();

  auto s = connect_store_with_recovery(db, env);

  auto backups = list_backups(db);
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(backups[0].path.filename().string(), "parvix.db.bak.1767225600");
  EXPECT_TRUE(has_line("[DB] Migration failed: "));
  EXPECT_TRUE(has_line("[DB] Carried connections and settings over from " + backups[0].path.string() + ": [(\"connector_configs\", "))
      << ::testing::PrintToString(lines);
  EXPECT_EQ(count(s, "SELECT COUNT(*) FROM projects"), 0);
  EXPECT_EQ(count(s, "SELECT COUNT(*) FROM connector_configs WHERE connector_id = 'salesforce' AND is_enabled = 1"), 1);
  EXPECT_EQ(count(s, "SELECT sent_message_count FROM sent_domain_allowlist WHERE registrable_domain = 'acme.com'"), 3);
  EXPECT_EQ(count(s, "SELECT COUNT(*) FROM settings WHERE key = 'onboarding' AND value = '{\"done\":true}'"), 1);
  auto notice = startup_notice();
  ASSERT_TRUE(notice);
  EXPECT_NE(notice->find("was set aside at " + backups[0].path.string()), std::string::npos);
  EXPECT_FALSE(fs::exists(sidecar(db, ".salvage-tmp")));
  // The backup itself still holds everything.
  EXPECT_EQ(query_int(backups[0].path, "SELECT COUNT(*) FROM projects"), 2);
}

TEST_F(Recovery, RecoveryOffKeepsTheDatabaseUnmigratedWithANotice) {
  env_vars.set("PARVIX_DB_RECOVERY", "  OFF ");
  EXPECT_FALSE(recovery_enabled());
  make_db(db, true);
  env.migrations = failing_list();

  auto s = connect_store_with_recovery(db, env);

  EXPECT_TRUE(list_backups(db).empty());
  EXPECT_TRUE(sleeper.waits.empty());
  EXPECT_EQ(count(s, "SELECT COUNT(*) FROM projects"), 2);
  auto notice = startup_notice();
  ASSERT_TRUE(notice);
  EXPECT_NE(notice->find("recovery is switched off"), std::string::npos);
}

TEST_F(Recovery, SwitchValues) {
  for (auto [value, on] : std::vector<std::pair<const char*, bool>>{
           {"0", false}, {" off ", false}, {"FALSE", false}, {"no", true}, {"1", true}, {"", true}}) {
    env_vars.set("PARVIX_DB_RECOVERY", value);
    EXPECT_EQ(recovery_enabled(), on) << value;
  }
}

TEST_F(Recovery, UnreadableOrLargeCountsAsPopulated) {
  make_db(db, false);
  auto s = must(connect_with(db, env));
  EXPECT_FALSE(store_is_populated(s, db));
  // A missing table is no data; any other failure is unknown data.
  exec_sql(db, "DROP TABLE documents");
  EXPECT_FALSE(data_counts(s).unreadable);
  exec_sql(db, "CREATE VIEW documents AS SELECT nosuch FROM projects");
  EXPECT_TRUE(data_counts(s).unreadable);
  EXPECT_TRUE(store_is_populated(s, db));
}

TEST_F(Recovery, UnopenableFileIsSetAsideWithANotice) {
  {
    std::ofstream f(db);
    f << std::string(8192, 'x');
  }
  auto s = connect_store_with_recovery(db, env);
  EXPECT_TRUE(has_line("[DB] Connection failed: "));
  ASSERT_EQ(list_backups(db).size(), 1u);
  EXPECT_EQ(fs::file_size(list_backups(db)[0].path), 8192u);
  EXPECT_TRUE(has_line("[DB] Could not carry connections and settings over from "));
  auto notice = startup_notice();
  ASSERT_TRUE(notice);
  EXPECT_NE(notice->find("could not be opened"), std::string::npos);
}

TEST_F(Recovery, OnlyTheLockHolderReapsAndNeverUnderALiveLease) {
  make_db(db, false);
  auto s = must(connect_with(db, env));
  EXPECT_FALSE(may_reap_orphan_runs(s, db));  // this process has not opened it at start-up
  s.pool()->close();

  auto started = connect_store_with_recovery(db, env);
  EXPECT_TRUE(holds_instance_lock(db));
  EXPECT_TRUE(may_reap_orphan_runs(started, db));
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  auto lease = [&](std::int64_t pid, std::int64_t expires) {
    auto conn = must(started.acquire());
    ASSERT_TRUE(conn->execute("UPDATE pipeline_lease SET holder_id = 'daemon-1', holder_kind = 'daemon', "
                              "holder_pid = ?, holder_host = ?, expires_at = ? WHERE id = 1",
                              pid, std::string(host), expires));
  };
  lease(::getppid(), clock.unix_seconds() + 60);  // a live process holds it
  EXPECT_FALSE(may_reap_orphan_runs(started, db));
  lease(::getppid(), clock.unix_seconds() - 1);  // ran out
  EXPECT_TRUE(may_reap_orphan_runs(started, db));

  // A second program on the same database does not get the lock.
  pid_t child = ::fork();
  if (child == 0) {
    int fd = ::open((db.string() + ".ui-lock").c_str(), O_RDWR);
    std::_Exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(Recovery, NoticeIsSetOnce) {
  set_startup_notice("first");
  set_startup_notice("second");
  EXPECT_EQ(startup_notice(), "first");
}

// ---------------------------------------------------------------------------
// Backups

TEST_F(Recovery, BackupsAreListedNewestFirstByNumber) {
  for (std::string n : {"parvix.db.bak.99", "parvix.db.bak.100", "parvix.db.bak.", "parvix.db.bak.12a",
                        "parvix.db.bak.+1", "parvix.db.bak.123456789012345678901", "parvix.db.bak.7.restored",
                        "other.db.bak.5", "parvix.db-wal.bak.100"})
    dir.write(n, "x");
  auto list = list_backups(db);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].ts, 100u);
  EXPECT_EQ(list[0].wal, dir / "parvix.db-wal.bak.100");
  EXPECT_EQ(list[1].ts, 99u);
  EXPECT_FALSE(list[1].wal);
}

TEST_F(Recovery, BackupNamesNeverOverwriteEachOther) {
  dir.write("parvix.db.bak.1767225600", "older backup");
  dir.write("parvix.db", "live");
  dir.write("parvix.db-wal", "wal");
  auto moved = backup_db_files(db, env);
  ASSERT_TRUE(moved.backup);
  EXPECT_EQ(moved.backup->filename().string(), "parvix.db.bak.1767225601");
  EXPECT_TRUE(fs::exists(dir / "parvix.db-wal.bak.1767225601"));
  std::ifstream older(dir / "parvix.db.bak.1767225600");
  std::string text((std::istreambuf_iterator<char>(older)), {});
  EXPECT_EQ(text, "older backup");
  EXPECT_EQ(list_backups(db)[0].wal, dir / "parvix.db-wal.bak.1767225601");
}

TEST_F(Recovery, FileThatCannotMoveIsKeptInUse) {
  make_db(db, true);
  env.migrations = failing_list();
  int attempts = 0;
  env.move_file = [&](const fs::path&, const fs::path&) -> std::expected<void, std::string> {
    ++attempts;
    return std::unexpected(std::string("Permission denied"));
  };

  auto s = connect_store_with_recovery(db, env);

  EXPECT_EQ(attempts, 6);
  EXPECT_EQ(sleeper.waits.size(), 5u);  // 50, 150, 400, 900 and 1500 ms
  EXPECT_TRUE(list_backups(db).empty());
  EXPECT_EQ(count(s, "SELECT COUNT(*) FROM projects"), 2);
  auto notice = startup_notice();
  ASSERT_TRUE(notice);
  EXPECT_NE(notice->find("could not be set aside (could not set the database aside: Permission denied)"),
            std::string::npos)
      << *notice;
}

TEST_F(Recovery, BackupWithMoreDataIsRestoredWithTheSignIn) {
  make_db(dir / "parvix.db.bak.100", true);
  make_db(db, false);
  exec_sql(db, "INSERT INTO app_auth_state (id, auth_mode, tenant_id, created_at, updated_at) "
               "VALUES (1, 'token', 'tenant-7', 1, 1)");

  auto s = connect_store_with_recovery(db, env);

  EXPECT_TRUE(has_line("[DB] Restored " + (dir / "parvix.db.bak.100").string() + " (0 emails, 0 transcripts, 2 deals)"));
  auto names = folder();
  EXPECT_TRUE(names.contains("parvix.db"));
  EXPECT_TRUE(names.contains("parvix.db.replaced.1767225600"));
  EXPECT_TRUE(names.contains("parvix.db.bak.100.restored"));
  EXPECT_EQ(count(s, "SELECT COUNT(*) FROM projects"), 2);
  EXPECT_EQ(count(s, "SELECT COUNT(*) FROM app_auth_state WHERE tenant_id = 'tenant-7'"), 1);
}

TEST_F(Recovery, BackupHoldingNoMoreIsSkipped) {
  make_db(dir / "parvix.db.bak.100", true);
  make_db(db, true);
  auto s = connect_store_with_recovery(db, env);
  EXPECT_TRUE(folder().contains("parvix.db.bak.100.skipped"));
  EXPECT_TRUE(list_backups(db).empty());
}

TEST_F(Recovery, BackupThatStillFailsGivesItsSettingsToTheLiveDatabase) {
  make_db(dir / "parvix.db.bak.100", true);
  make_db(db, false);
  env.migrations = failing_list();
  auto s = connect_store_with_recovery(db, env);
  EXPECT_TRUE(folder().contains("parvix.db.bak.100.unrecoverable"));
  EXPECT_EQ(count(s, "SELECT COUNT(*) FROM connector_configs WHERE connector_id = 'salesforce'"), 1);
  auto notice = startup_notice();
  ASSERT_TRUE(notice);
  EXPECT_NE(notice->find((dir / "parvix.db.bak.100").string() + ".unrecoverable"), std::string::npos);
}

// The restore run in a child process that is killed at a named point.
TEST(RestoreChild, RunsTheRestoreAndDiesWhereAsked) {
  const char* path = std::getenv("PARVIX_TEST_RESTORE_DB");
  const char* kill_at = std::getenv("PARVIX_TEST_KILL_AT");
  if (!path || !kill_at) GTEST_SKIP() << "runs only as the child process";
  RecoveryEnv env;
  env.report_line = [](const std::string&) {};
  env.checkpoint = [kill_at](std::string_view where) {
    if (where == kill_at) ::kill(::getpid(), SIGKILL);
  };
  (void)connect_store_with_recovery(path, env);
  std::_Exit(0);
}

TEST_F(Recovery, KilledRestoreLosesNoData) {
  for (std::string point : {"restore:copied", "restore:live-moved", "restore:moved-in"}) {
    SCOPED_TRACE(point);
    TempDir run_dir;
    const fs::path p = run_dir / "parvix.db";
    make_db(run_dir / "parvix.db.bak.100", true);
    make_db(p, false);
    exec_sql(p, "INSERT OR REPLACE INTO settings (key, value) VALUES ('live_only', 'kept');");

    pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("PARVIX_TEST_RESTORE_DB", p.c_str(), 1);
      ::setenv("PARVIX_TEST_KILL_AT", point.c_str(), 1);
      ::execl("/proc/self/exe", "restore-child", "--gtest_filter=RestoreChild.*", nullptr);
      std::_Exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    auto s = connect_store_with_recovery(p, env);
    // The backup's data is live, and the former live database is whole beside it.
    EXPECT_EQ(count(s, "SELECT COUNT(*) FROM projects"), 2);
    s.pool()->close();
    std::optional<fs::path> replaced;
    for (const auto& e : fs::directory_iterator(run_dir.path())) {
      auto name = e.path().filename().string();
      if (name.starts_with("parvix.db.replaced.") && name.find('-') == std::string::npos) replaced = e.path();
    }
    ASSERT_TRUE(replaced);
    EXPECT_EQ(query_int(*replaced, "SELECT COUNT(*) FROM settings WHERE key = 'live_only' AND value = 'kept'"), 1);
    EXPECT_FALSE(fs::exists(sidecar(p, ".restore-pending")));
    EXPECT_FALSE(fs::exists(sidecar(p, ".restore-tmp")));
    EXPECT_TRUE(list_backups(p).empty());
  }
}

// ---------------------------------------------------------------------------
// The carry-over

TEST_F(Recovery, CarryOverCopiesSharedColumnsAndDetaches) {
  make_db(db, false);
  exec_sql(db, "INSERT OR REPLACE INTO settings (key, value) VALUES ('theme', 'light'), ('mine', 'stays');");
  // An old file with an extra column, a quoted column name and no allowlist table.
  const fs::path old = dir / "old.db";
  exec_sql(old, "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT, \"dropped \"\"col\" TEXT);"
                "INSERT INTO settings VALUES ('theme', 'dark', 'x');"
                "CREATE TABLE connector_configs (connector_id TEXT PRIMARY KEY, is_enabled INTEGER, created_at INTEGER, "
                "updated_at INTEGER);"
                "INSERT INTO connector_configs VALUES ('gong', 1, 5, 6);");
  auto s = must(connect_with(db, env));

  auto copied = must(salvage_config_tables(s, old));
  EXPECT_EQ(copied, (SalvageResult{{"connector_configs", 1}, {"settings", 1}}));
  EXPECT_EQ(count(s, "SELECT COUNT(*) FROM settings WHERE key = 'theme' AND value = 'dark'"), 1);
  EXPECT_EQ(count(s, "SELECT COUNT(*) FROM settings WHERE key = 'mine'"), 1);
  EXPECT_EQ(count(s, "SELECT COUNT(*) FROM connector_configs WHERE connector_id = 'gong' AND auth_kind = 'api_key'"),
            1);
  // Every pooled connection is free of the attachment again.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(count(s, "SELECT COUNT(*) FROM pragma_database_list WHERE name = 'old'"), 0);

  const fs::path junk = dir.write("junk.db", std::string(4096, 'j'));
  EXPECT_FALSE(salvage_config_tables(s, junk));
  EXPECT_EQ(count(s, "SELECT COUNT(*) FROM settings WHERE key = 'theme' AND value = 'dark'"), 1);
  EXPECT_EQ(count(s, "SELECT COUNT(*) FROM pragma_database_list WHERE name = 'old'"), 0);
}

// ---------------------------------------------------------------------------
// Re-creation and the read-only store

TEST_F(Recovery, RecreateInAMissingFolderMakesAMigratedDatabase) {
  const fs::path deep = dir / "a" / "b" / "parvix.db";
  auto r = recreate_store(deep, env);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->backup);
  EXPECT_EQ(count(r->store, "SELECT COUNT(*) FROM schema_migrations WHERE success = 1"),
            static_cast<std::int64_t>(store::embedded_migrations().size()));
}

TEST_F(Recovery, MovesWaitOnTheirSchedule) {
  // The target's folder appears during the second wait: the third try moves it.
  const fs::path from = dir.write("db", "x"), to = dir / "later" / "db.bak.1";
  sleeper.during = [&](std::chrono::milliseconds) {
    if (sleeper.waits.size() == 2) fs::create_directories(dir / "later");
  };
  EXPECT_TRUE(retry_remove_or_rename(from, to, env));
  EXPECT_EQ(sleeper.waits,
            (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(50), std::chrono::milliseconds(150)}));
  EXPECT_TRUE(fs::exists(to));
}

TEST_F(Recovery, ReadOnlyStoreRefusesWritesAndIsShared) {
  make_db(db, false);
  set_readonly_store_path(db);
  auto a = get_readonly_store();
  auto b = get_readonly_store();
  ASSERT_TRUE(a && b) << (a ? b.error() : a.error());
  EXPECT_EQ(a->get(), b->get());
  auto conn = must((*a)->pool()->acquire());
  EXPECT_FALSE(conn->execute("INSERT INTO settings (key, value) VALUES ('x', 'y')"));
}

}  // namespace
}  // namespace parvix::desktop::db_recovery
