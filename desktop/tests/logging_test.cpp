// Desktop logging: the log clean-up on real files with a fake clock, the level
// filter, the telemetry capture layer, and the installed logger in a process
// of its own.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <regex>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "parvix/core/files.hpp"
#include "parvix/desktop/desktop_logging.hpp"
#include "parvix/desktop/telemetry_capture.hpp"
#include "parvix/testing/fake_clock.hpp"
#include "parvix/testing/log_capture.hpp"
#include "parvix/testing/scoped_env.hpp"
#include "parvix/testing/temp_dir.hpp"

namespace parvix::desktop {
namespace {

namespace fs = std::filesystem;
using parvix::testing::FakeClock;
using parvix::testing::TempDir;

constexpr std::int64_t kDay = 86'400;
constexpr std::uintmax_t kMiB = 1024 * 1024;

// A file of `size` bytes (sparse) last modified `age_secs` before the clock.
void make_file(const fs::path& p, const FakeClock& clock, std::int64_t age_secs, std::uintmax_t size = 10) {
  { std::FILE* f = std::fopen(p.c_str(), "wb"); std::fclose(f); }
  fs::resize_file(p, size);
  auto when = std::chrono::file_clock::from_sys(clock.now() - std::chrono::seconds(age_secs));
  fs::last_write_time(p, when);
}

TEST(LogCleanup, AgePassTakesBothFamiliesByPrefixOnly) {
  TempDir dir;
  FakeClock clock;
  struct Case {
    const char* name;
    std::int64_t age;
    bool removed;
  };
  const Case cases[] = {
      {"daemon.log", 15 * kDay, true},         {"daemon.log.2", 15 * kDay, true},
      {"app.log.2025-01-01", 13 * kDay, false}, {"app.logger.txt", 15 * kDay, true},
      {"xapp.log", 30 * kDay, false},           {"daemon.lo", 30 * kDay, false},
      {"daemon.log.1", 14 * kDay - 1, false},   {"notes.txt", 30 * kDay, false},
  };
  for (const auto& c : cases) make_file(dir / c.name, clock, c.age);
  // A folder of the family is tried, fails silently and is not counted.
  fs::create_directory(dir / "app.log.old");
  fs::last_write_time(dir / "app.log.old", std::chrono::file_clock::from_sys(clock.now() - std::chrono::days(20)));

  auto removed = logging::cleanup_log_files(dir.path(), clock);
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(*removed, 3);
  for (const auto& c : cases) EXPECT_EQ(!fs::exists(dir / c.name), c.removed) << c.name;
  EXPECT_TRUE(fs::is_directory(dir / "app.log.old"));

  // Nothing old and little data: nothing removed and nothing logged.
  parvix::testing::LogCapture log;
  logging::cleanup_and_report(dir.path(), clock);
  EXPECT_TRUE(log.lines().empty());
}

TEST(LogCleanup, SizePassRemovesOldestUntilUnderTheCap) {
  TempDir dir;
  FakeClock clock;
  make_file(dir / "app.log.2025-01-01", clock, 3 * kDay, 50 * kMiB);
  make_file(dir / "app.log.2025-01-02", clock, 2 * kDay, 50 * kMiB);
  make_file(dir / "app.log.2025-01-03", clock, 1 * kDay, 50 * kMiB);
  make_file(dir / "daemon.log", clock, 5 * kDay, 200 * kMiB);  // not an app.log file
  parvix::testing::LogCapture log;
  logging::cleanup_and_report(dir.path(), clock);
  EXPECT_FALSE(fs::exists(dir / "app.log.2025-01-01"));
  EXPECT_TRUE(fs::exists(dir / "app.log.2025-01-02"));
  EXPECT_TRUE(fs::exists(dir / "app.log.2025-01-03"));
  EXPECT_TRUE(fs::exists(dir / "daemon.log"));
  EXPECT_TRUE(log.contains(spdlog::level::info, "Removed old/oversized log files removed=1"));
}

TEST(LogCleanup, NewestFileStaysAndEqualTimesFollowTheListing) {
  TempDir dir;
  FakeClock clock;
  make_file(dir / "app.log.big", clock, kDay, 300 * kMiB);
  EXPECT_EQ(logging::cleanup_log_files(dir.path(), clock).value(), 0);
  EXPECT_TRUE(fs::exists(dir / "app.log.big"));

  TempDir same;
  for (const char* n : {"app.log.a", "app.log.b", "app.log.c"}) make_file(same / n, clock, kDay, 60 * kMiB);
  std::vector<std::string> listed;
  for (auto& e : fs::directory_iterator(same.path())) listed.push_back(e.path().filename().string());
  EXPECT_EQ(logging::cleanup_log_files(same.path(), clock).value(), 2);
  EXPECT_FALSE(fs::exists(same / listed[0]));
  EXPECT_FALSE(fs::exists(same / listed[1]));
  EXPECT_TRUE(fs::exists(same / listed[2]));
}

TEST(LogCleanup, UnlistableFolderIsAWarning) {
  FakeClock clock;
  TempDir dir;
  parvix::testing::LogCapture log;
  logging::cleanup_and_report(dir / "missing", clock);
  EXPECT_TRUE(log.contains(spdlog::level::warn, "Log cleanup failed error="));
}

TEST(Logging, LevelFilterAndDailyName) {
  using spdlog::level::level_enum;
  struct Case {
    const char* directives;
    level_enum parvix;
    level_enum store;
  };
  for (auto c : {Case{"", level_enum::info, level_enum::info}, Case{"debug", level_enum::info, level_enum::info},
                 Case{"parvix_store=debug", level_enum::info, level_enum::debug},
                 Case{"trace, parvix=DEBUG ,bogus=loud,=warn", level_enum::debug, level_enum::info},
                 Case{"parvix=error", level_enum::err, level_enum::info}}) {
    auto f = logging::parse_level_filter(c.directives);
    EXPECT_EQ(f.level_for("parvix"), c.parvix) << c.directives;
    EXPECT_EQ(f.level_for("parvix_store"), c.store) << c.directives;
  }
  EXPECT_EQ(logging::daily_log_name(1'738'367'999), "app.log.2025-01-31");  // 23:59:59 UTC
  EXPECT_EQ(logging::daily_log_name(1'738'368'000), "app.log.2025-02-01");
}

TEST(TelemetryCapture, FieldsSourcesAndScrubbing) {
  using namespace telemetry;
  for (auto name : {"subject", "user_email", "access_token", "thread_subject", "reply_to", "display_name", "URL"})
    EXPECT_TRUE(capture_field_denied(name)) << name;
  for (auto name : {"emails", "tokens", "subject_line", "count", "_x"}) EXPECT_FALSE(capture_field_denied(name)) << name;

  EXPECT_EQ(capture_source_for_target("a::b::c"), "tracing:a::b");
  EXPECT_EQ(capture_source_for_target("a"), "tracing:a");
  EXPECT_EQ(capture_source_for_target(""), "tracing:");

  EXPECT_EQ(capture_line("sync failed count=3 subject=Quarterly numbers attempt=2"), "sync failed count=3 attempt=2");
  EXPECT_EQ(capture_line("token=abc"), "");
  EXPECT_EQ(scrub_captured_line("from a.b@x.io to c@d.co.uk"), "from <email> to <email>");
  EXPECT_EQ(scrub_captured_line("x@localhost y@a.b"), "x@localhost y@a.b");
  std::string long_line(1999, 'a');
  EXPECT_EQ(scrub_captured_line(long_line + "é"), long_line + "é");
  EXPECT_EQ(scrub_captured_line(long_line + "éé"), long_line + "é\u2026");
}

TEST(TelemetryCapture, LayerQueuesWarningsAndErrorsUpToTheBound) {
  using namespace telemetry;
  parvix::testing::ScopedEnv env;
  env.unset("PARVIX_TELEMETRY_CAPTURE_TRACING");
  create_capture_channel();
  auto rx = take_capture_rx();
  ASSERT_TRUE(rx.has_value());
  EXPECT_FALSE(take_capture_rx().has_value());
  auto sink = std::make_shared<TelemetryCaptureSink>();
  spdlog::logger logger("parvix_store::repo", sink);
  spdlog::logger own(std::string(kTelemetryTarget) + "_ipc", sink);
  logger.set_level(spdlog::level::trace);

  logger.info("not captured");
  logger.warn("mail a@b.com failed count=3 subject=Hi");
  own.error("telemetry's own line");
  env.set("PARVIX_TELEMETRY_CAPTURE_TRACING", " 0 ");
  logger.error("switched off");
  env.set("PARVIX_TELEMETRY_CAPTURE_TRACING", "false");
  logger.error("kept");
  auto first = (*rx)->try_recv();
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->level, "warn");
  EXPECT_EQ(first->source, "tracing:parvix_store::repo");
  EXPECT_EQ(first->message, "mail <email> failed count=3");
  auto second = (*rx)->try_recv();
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->message, "kept");
  EXPECT_EQ(second->level, "error");
  EXPECT_FALSE((*rx)->try_recv().has_value());

  for (int i = 0; i < 600; ++i) logger.warn("burst {}", i);
  EXPECT_EQ((*rx)->size(), kCaptureCapacity);
  EXPECT_EQ((*rx)->try_recv()->message, "burst 0");
}

struct ProbeRun {
  int status = -1;
  std::string out, err;
};

ProbeRun run_probe(const TempDir& dir, const std::map<std::string, std::optional<std::string>>& env) {
  fs::path out = dir / "probe.out", err = dir / "probe.err";
  pid_t pid = fork();
  if (pid == 0) {
    for (const auto& [k, v] : env) v ? ::setenv(k.c_str(), v->c_str(), 1) : ::unsetenv(k.c_str());
    int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(o, 1);
    ::dup2(e, 2);
    ::execl(PARVIX_LOGGING_PROBE, PARVIX_LOGGING_PROBE, static_cast<char*>(nullptr));
    _exit(127);
  }
  ProbeRun r;
  int st = 0;
  ::waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = core::files::read_file(out).value_or("");
  r.err = core::files::read_file(err).value_or("");
  return r;
}

std::vector<fs::path> day_files(const fs::path& dir) {
  std::vector<fs::path> out;
  static const std::regex day(R"(app\.log\.\d{4}-\d{2}-\d{2})");
  for (auto& e : fs::directory_iterator(dir))
    if (std::regex_match(e.path().filename().string(), day)) out.push_back(e.path());
  return out;
}

TEST(Logging, InstalledLoggerWritesTheDailyFileAndHonoursNoColor) {
  TempDir home;
  const fs::path logs = home.path() / "Library" / "Application Support" / "parvix";
  auto r = run_probe(home, {{"HOME", home.path().string()}, {"NO_COLOR", "1"}, {"SPDLOG_LEVEL", "debug"},
                            {"PARVIX_TELEMETRY_CAPTURE_TRACING", std::nullopt}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("info parvix: probe: info line count=1"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("debug line"), std::string::npos);
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
  EXPECT_NE(r.err.find("second: failed to set global default subscriber"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("captured: warn|tracing:parvix|probe: warning for <email> count=2"), std::string::npos)
      << r.err;

  auto files = day_files(logs);
  ASSERT_EQ(files.size(), 1u);
  std::string text = core::files::read_file(files[0]).value_or("");
  EXPECT_NE(text.find("probe: info line count=1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("probe: warning for ada@example.com"), std::string::npos);
  EXPECT_EQ(text.find('\x1b'), std::string::npos);

  // A second start continues the day's file; colours are on without NO_COLOR,
  // and a directive for the logger lets its debug lines through.
  r = run_probe(home, {{"HOME", home.path().string()}, {"NO_COLOR", ""}, {"SPDLOG_LEVEL", "parvix=debug"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find('\x1b'), std::string::npos);
  EXPECT_NE(r.out.find("probe: debug line"), std::string::npos);
  files = day_files(logs);
  ASSERT_EQ(files.size(), 1u);
  text = core::files::read_file(files[0]).value_or("");
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  std::size_t count = 0;
  for (std::size_t p = 0; (p = text.find("probe: info line", p)) != std::string::npos; ++p) ++count;
  EXPECT_EQ(count, 2u);
}

TEST(Logging, UnopenableLogFolderIsFatal) {
  TempDir home;
  // The application data folder is a file: nothing can be opened below it.
  home.write("Library/Application Support/parvix", "not a folder");
  auto r = run_probe(home, {{"HOME", home.path().string()}});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("first: initializing rolling file appender failed"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace parvix::desktop
