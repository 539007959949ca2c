// The desktop program's logger: daily UTC file through a background writer,
// standard output, the telemetry capture layer; and the log clean-up.
#include "parvix/desktop/desktop_logging.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <spdlog/details/registry.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "parvix/core/env.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/desktop/log_files.hpp"
#include "parvix/desktop/telemetry_capture.hpp"

namespace parvix::desktop::logging {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLinePattern = "%Y-%m-%dT%H:%M:%S.%fZ %^%l%$ %n: %v";

std::int64_t unix_seconds_of(spdlog::log_clock::time_point tp) {
  return std::chrono::duration_cast<std::chrono::seconds>(tp.time_since_epoch()).count();
}

std::int64_t utc_day(std::int64_t unix_seconds) {
  return unix_seconds >= 0 ? unix_seconds / 86'400 : (unix_seconds - 86'399) / 86'400;
}

// Writes formatted lines to app.log.<UTC date> on its own thread. Callers only
// queue; a full queue drops the line rather than wait.
class DailyUtcFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  static std::shared_ptr<DailyUtcFileSink> open(const fs::path& dir, std::int64_t now_secs) {
    auto sink = std::shared_ptr<DailyUtcFileSink>(new DailyUtcFileSink(dir));
    if (!sink->open_day(utc_day(now_secs), now_secs)) return nullptr;
    sink->writer_ = std::thread([s = sink.get()] { s->run(); });
    return sink;
  }

  ~DailyUtcFileSink() override {
    {
      std::lock_guard lock(queue_mu_);
      stopping_ = true;
    }
    queue_cv_.notify_all();
    if (writer_.joinable()) writer_.join();
    if (file_) std::fclose(file_);
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t buf;
    formatter_->format(msg, buf);
    {
      std::lock_guard lock(queue_mu_);
      if (queue_.size() >= kWriterQueueLines) return;
      queue_.push_back({unix_seconds_of(msg.time), std::string(buf.data(), buf.size())});
    }
    queue_cv_.notify_one();
  }

  // Waits until the writer has written what was queued before the call.
  void flush_() override {
    std::unique_lock lock(queue_mu_);
    queue_cv_.wait(lock, [&] { return queue_.empty() && !writing_; });
  }

 private:
  struct Line {
    std::int64_t secs;
    std::string text;
  };

  explicit DailyUtcFileSink(fs::path dir) : dir_(std::move(dir)) {}

  bool open_day(std::int64_t day, std::int64_t secs) {
    std::FILE* f = std::fopen((dir_ / daily_log_name(secs)).c_str(), "ab");
    if (!f) return false;
    if (file_) std::fclose(file_);
    file_ = f;
    day_ = day;
    return true;
  }

  void run() {
    std::unique_lock lock(queue_mu_);
    for (;;) {
      queue_cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      std::deque<Line> batch;
      batch.swap(queue_);
      writing_ = true;
      lock.unlock();
      for (auto& line : batch) {
        // The first line after midnight UTC starts the next day's file.
        if (utc_day(line.secs) != day_) (void)open_day(utc_day(line.secs), line.secs);
        if (file_) std::fwrite(line.text.data(), 1, line.text.size(), file_);
      }
      if (file_) std::fflush(file_);
      lock.lock();
      writing_ = false;
      queue_cv_.notify_all();
    }
  }

  fs::path dir_;
  std::FILE* file_ = nullptr;
  std::int64_t day_ = 0;
  std::mutex queue_mu_;
  std::condition_variable queue_cv_;
  std::deque<Line> queue_;
  bool stopping_ = false;
  bool writing_ = false;
  std::thread writer_;
};

std::optional<spdlog::level::level_enum> level_word(std::string_view word) {
  std::string w(word);
  for (auto& c : w)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (w == "trace") return spdlog::level::trace;
  if (w == "debug") return spdlog::level::debug;
  if (w == "info") return spdlog::level::info;
  if (w == "warn" || w == "warning") return spdlog::level::warn;
  if (w == "error" || w == "err") return spdlog::level::err;
  if (w == "critical") return spdlog::level::critical;
  if (w == "off") return spdlog::level::off;
  return std::nullopt;
}

struct Meta {
  bool regular = false;
  std::int64_t mtime_ns = 0;
  bool has_mtime = false;
  std::uintmax_t size = 0;
};

// The entry's own metadata, symbolic links not followed.
std::optional<Meta> own_meta(const fs::path& p) {
  struct stat st{};
  if (::lstat(p.c_str(), &st) != 0) return std::nullopt;
  Meta m;
  m.regular = S_ISREG(st.st_mode);
  m.mtime_ns = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  m.has_mtime = true;
  m.size = static_cast<std::uintmax_t>(st.st_size);
  return m;
}

std::atomic<bool> installed{false};

}  // namespace

spdlog::level::level_enum LevelFilter::level_for(std::string_view logger) const {
  auto it = per_logger.find(std::string(logger));
  return it == per_logger.end() ? fallback : it->second;
}

LevelFilter parse_level_filter(std::string_view directives) {
  LevelFilter filter;
  std::size_t pos = 0;
  while (pos <= directives.size()) {
    auto end = directives.find(',', pos);
    if (end == std::string_view::npos) end = directives.size();
    auto d = core::unicode::trim(directives.substr(pos, end - pos));
    pos = end + 1;
    auto eq = d.find('=');
    // A bare level gives way to the info directive for all loggers.
    if (eq == std::string_view::npos) continue;
    auto name = core::unicode::trim(d.substr(0, eq));
    auto level = level_word(core::unicode::trim(d.substr(eq + 1)));
    if (name.empty() || !level) continue;
    filter.per_logger[std::string(name)] = *level;
  }
  return filter;
}

std::string daily_log_name(std::int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  return fmt::format("app.log.{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

core::CoreResult<int> cleanup_log_files(const fs::path& dir, const core::Clock& clock) {
  const std::int64_t cutoff_ns = (clock.unix_seconds() - kLogMaxAgeSecs) * 1'000'000'000;
  int removed = 0;

  std::error_code ec;
  fs::directory_iterator listing(dir, ec);
  if (ec)
    return core::core_error(core::CoreErrorKind::Io, fmt::format("cannot list {}: {}", dir.string(), ec.message()),
                            ec.message());
  for (fs::directory_iterator end; listing != end; listing.increment(ec)) {
    if (ec) break;
    const std::string name = listing->path().filename().string();
    if (!name.starts_with("daemon.log") && !name.starts_with("app.log")) continue;
    auto meta = own_meta(listing->path());
    if (!meta || !meta->has_mtime) continue;
    // unlink, not a recursive remove: a folder of that name stays.
    if (meta->mtime_ns < cutoff_ns && ::unlink((dir / name).c_str()) == 0) ++removed;
  }

  struct AppLog {
    fs::path path;
    std::int64_t mtime_ns;
    std::uintmax_t size;
  };
  std::vector<AppLog> app_logs;
  fs::directory_iterator second(dir, ec);
  if (ec) return removed;
  for (fs::directory_iterator end; second != end; second.increment(ec)) {
    if (ec) break;
    if (!second->path().filename().string().starts_with("app.log")) continue;
    auto meta = own_meta(second->path());
    if (!meta || !meta->regular) continue;
    app_logs.push_back({second->path(), meta->has_mtime ? meta->mtime_ns : 0, meta->size});
  }
  std::uintmax_t total = 0;
  for (const auto& f : app_logs) total += f.size;
  if (total <= kAppLogCapBytes || app_logs.size() <= 1) return removed;
  std::stable_sort(app_logs.begin(), app_logs.end(),
                   [](const AppLog& a, const AppLog& b) { return a.mtime_ns < b.mtime_ns; });
  for (std::size_t i = 0; i + 1 < app_logs.size() && total > kAppLogCapBytes; ++i) {
    if (::unlink(app_logs[i].path.c_str()) != 0) continue;
    total -= std::min(total, app_logs[i].size);
    ++removed;
  }
  return removed;
}

void cleanup_and_report(const fs::path& dir, const core::Clock& clock) {
  auto removed = cleanup_log_files(dir, clock);
  if (!removed) spdlog::warn("Log cleanup failed error={}", removed.error().message);
  else if (*removed > 0) spdlog::info("Removed old/oversized log files removed={}", *removed);
}

std::expected<void, std::string> init_desktop_logging() {
  fs::path dir = log_files::get_daemon_log_path().parent_path();
  const bool has_dir = !dir.empty();
  if (!has_dir) dir = ".";
  std::error_code ec;
  fs::create_directories(dir, ec);

  auto& clock = core::system_clock();
  auto file = DailyUtcFileSink::open(dir, clock.unix_seconds());
  if (!file) return std::unexpected(std::string("initializing rolling file appender failed"));
  file->set_formatter(std::make_unique<spdlog::pattern_formatter>(kLinePattern, spdlog::pattern_time_type::utc));

  auto console = std::make_shared<spdlog::sinks::stdout_color_sink_mt>();
  auto no_color = core::env::read("NO_COLOR");
  console->set_color_mode(no_color && !no_color->empty() ? spdlog::color_mode::never : spdlog::color_mode::always);
  console->set_formatter(std::make_unique<spdlog::pattern_formatter>(kLinePattern, spdlog::pattern_time_type::utc));

  telemetry::create_capture_channel();
  auto capture = std::make_shared<telemetry::TelemetryCaptureSink>();

  if (installed.exchange(true)) return std::unexpected(std::string("failed to set global default subscriber"));
  auto logger = std::make_shared<spdlog::logger>("parvix", spdlog::sinks_init_list{file, console, capture});
  LevelFilter filter = parse_level_filter(core::env::read("SPDLOG_LEVEL").value_or(""));
  logger->set_level(filter.level_for(logger->name()));
  logger->flush_on(spdlog::level::off);
  spdlog::set_default_logger(logger);
  spdlog::details::registry::log_levels levels(filter.per_logger.begin(), filter.per_logger.end());
  auto fallback = filter.fallback;
  spdlog::details::registry::instance().set_levels(std::move(levels), &fallback);

  if (has_dir) cleanup_and_report(dir, clock);
  return {};
}

}  // namespace parvix::desktop::logging
