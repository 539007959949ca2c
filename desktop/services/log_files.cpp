// The log files of the program gathered for support: the last 512 KiB of each,
// read from the end of the file, under one header line per file.
#include "parvix/desktop/log_files.hpp"

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "parvix/core/app_data.hpp"
#include "parvix/core/files.hpp"
#include "parvix/core/unicode.hpp"

namespace parvix::desktop::log_files {

namespace fs = std::filesystem;

namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The start of the tail inside `window`, the last bytes of a longer text.
std::size_t tail_start(std::string_view window) {
  std::size_t start = 0;
  while (start < window.size() && is_continuation(window[start])) ++start;
  if (auto nl = window.find('\n', start); nl != std::string_view::npos) start = nl + 1;
  return start;
}

// The file's last `limit` bytes at most, as UTF-8 text cut at a line start;
// empty when unreadable or not UTF-8.
Tail read_tail(const fs::path& path) {
  Tail out;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return out;
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t offset = size > kTailLimitBytes ? size - kTailLimitBytes : 0;
  std::string buf(static_cast<std::size_t>(size - offset), '\0');
  std::size_t got = 0;
  while (got < buf.size()) {
    ssize_t n = ::pread(fd, buf.data() + got, buf.size() - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  buf.resize(got);
  if (offset > 0) {
    out.cut = true;
    buf.erase(0, tail_start(buf));
  }
  if (!core::unicode::is_valid_utf8(buf)) return {std::string(), out.cut};
  out.text = std::move(buf);
  return out;
}

}  // namespace

fs::path get_daemon_log_path() {
  fs::path dir = core::config::get_app_data_dir();
  (void)core::files::create_private_dirs(dir);
  return dir / "daemon.log";
}

Tail tail_of(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return {std::string(text), false};
  auto window = text.substr(text.size() - limit);
  return {std::string(window.substr(tail_start(window))), true};
}

LogFilesView read_log_files(const fs::path& daemon_log) {
  LogFilesView view;
  const fs::path dir = daemon_log.parent_path();
  for (char32_t c : core::unicode::code_points(dir.string())) core::unicode::append_utf8(view.log_dir, c);
  const fs::path listed = dir.empty() ? fs::path(".") : dir;
  const std::string base = daemon_log.filename().string();

  std::vector<fs::path> paths;
  for (int n = 3; n >= 1; --n) paths.push_back(dir / fmt::format("{}.{}", base, n));
  paths.push_back(daemon_log);
  std::vector<fs::path> app_logs;
  std::error_code ec;
  fs::directory_iterator it(listed, ec);
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with("app.log")) app_logs.push_back(dir / it->path().filename());
  std::sort(app_logs.begin(), app_logs.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
  paths.insert(paths.end(), app_logs.begin(), app_logs.end());

  for (const auto& path : paths) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) continue;
    LogFileEntry entry{path.filename().string(), static_cast<std::uint64_t>(st.st_size)};
    Tail tail = read_tail(path);
    if (tail.cut) view.truncated = true;
    view.text += fmt::format("===== {} ({} bytes{}) =====\n", entry.name, entry.size_bytes,
                             tail.cut ? ", showing last 512 KiB" : "");
    view.text += tail.text;
    if (tail.text.empty() || tail.text.back() != '\n') view.text += '\n';
    view.files.push_back(std::move(entry));
  }
  return view;
}

}  // namespace parvix::desktop::log_files
