#pragma once
// The program's log files: where daemon.log lies, and the support view that
// joins the tails of every log file under header lines.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/json.hpp"

namespace parvix::desktop::log_files {

namespace json = core::json;

inline constexpr std::size_t kTailLimitBytes = 524'288;  // 512 KiB per file

// daemon.log in the application data folder, which is created first (a
// failure is ignored). The rotated copies daemon.log.1 to .3 lie beside it.
std::filesystem::path get_daemon_log_path();

// The text from `limit` bytes before its end, moved forward to a character
// boundary and then past the first line break; the flag says it was cut.
struct Tail {
  std::string text;
  bool cut = false;
};
Tail tail_of(std::string_view text, std::size_t limit);

struct LogFileEntry {
  std::string name;
  std::uint64_t size_bytes = 0;

  static constexpr std::string_view json_name = "LogFileEntry";
  void write_json(json::ObjectWriter& w) const { w.field("name", name).field("size_bytes", size_bytes); }
};

struct LogFilesView {
  std::string log_dir;
  std::vector<LogFileEntry> files;
  std::string text;
  bool truncated = false;

  static constexpr std::string_view json_name = "LogFilesView";
  void write_json(json::ObjectWriter& w) const {
    w.field("log_dir", log_dir).field("files", files).field("text", text).field("truncated", truncated);
  }
};

// daemon.log.3, .2, .1, daemon.log, then the app.log files by name; reads only
// the last 512 KiB of each.
LogFilesView read_log_files(const std::filesystem::path& daemon_log);

}  // namespace parvix::desktop::log_files
