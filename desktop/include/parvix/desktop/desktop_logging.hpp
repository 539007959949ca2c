#pragma once
// The desktop program's logging: one process-wide logger writing to the daily
// UTC file app.log.<YYYY-MM-DD> through a background writer, to standard
// output (coloured unless NO_COLOR is set) and to the telemetry capture layer;
// then the clean-up of old and oversized log files.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include <spdlog/common.h>

#include "parvix/core/clock.hpp"
#include "parvix/core/error.hpp"

namespace parvix::desktop::logging {

inline constexpr std::int64_t kLogMaxAgeSecs = 1'209'600;          // 14 days
inline constexpr std::uintmax_t kAppLogCapBytes = 104'857'600;     // 100 MiB for all app.log files
inline constexpr std::size_t kWriterQueueLines = 8192;

// The level filter built from the SPDLOG_LEVEL directives ("level" or
// "logger=level", comma-separated; unreadable ones ignored): per-logger levels
// as given, and info for every other logger, whatever the bare level said.
struct LevelFilter {
  std::map<std::string, spdlog::level::level_enum> per_logger;
  spdlog::level::level_enum fallback = spdlog::level::info;
  spdlog::level::level_enum level_for(std::string_view logger) const;
};
LevelFilter parse_level_filter(std::string_view directives);

// "app.log." and the UTC calendar date of `unix_seconds`.
std::string daily_log_name(std::int64_t unix_seconds);

// Installs the logger once. Fatal errors of start-up come back as their text.
// Creates the capture channel, then runs the clean-up and logs its outcome.
std::expected<void, std::string> init_desktop_logging();

// Removes log files of the folder not modified for 14 days, then the oldest
// app.log files while all of them exceed 100 MiB. Returns how many it removed,
// or the error of the first folder listing.
core::CoreResult<int> cleanup_log_files(const std::filesystem::path& dir, const core::Clock& clock);

// Runs the clean-up and logs its outcome as start-up does.
void cleanup_and_report(const std::filesystem::path& dir, const core::Clock& clock);

}  // namespace parvix::desktop::logging
