#include "parvix/core/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include <fmt/format.h>

namespace parvix::core::files {

namespace fs = std::filesystem;

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(buf).str();
}

CoreResult<void> create_private_dirs(const fs::path& dir) {
  if (dir.empty()) return {};
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  if (auto parent = dir.parent_path(); !parent.empty() && parent != dir) {
    if (auto r = create_private_dirs(parent); !r) return r;
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return core_error(CoreErrorKind::Io, fmt::format("cannot create folder {}: {}", dir.string(), std::strerror(errno)),
                      std::strerror(errno));
  return {};
}

CoreResult<void> write_file_atomic(const fs::path& path, std::string_view content, fs::perms mode) {
  fs::path dir = path.parent_path();
  if (auto r = create_private_dirs(dir); !r) return r;
  std::random_device rd;
  fs::path tmp = path;
  tmp += fmt::format(".tmp-{}-{:x}", ::getpid(), rd());
  auto fail = [&](std::string what) -> CoreResult<void> {
    int err = errno;
    ::unlink(tmp.c_str());
    return core_error(CoreErrorKind::Io, fmt::format("cannot write {}: {}: {}", path.string(), what, std::strerror(err)),
                      std::strerror(err));
  };
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return fail("open");
  // The process umask may have narrowed the mode; set it exactly.
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
    ::close(fd);
    return fail("chmod");
  }
  const char* p = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return fail("write");
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    ::close(fd);
    return fail("sync");
  }
  if (::close(fd) != 0) return fail("close");
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail("rename");
  // Make the rename itself durable.
  int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

CoreResult<KeptCopy> keep_unreadable_copy(const fs::path& path, std::string_view text, std::int64_t unix_seconds) {
  const std::string prefix = path.filename().string() + ".unreadable-";
  const fs::path dir = path.parent_path();
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->path().filename().string().starts_with(prefix)) continue;
    std::error_code kind_ec;
    if (!it->is_regular_file(kind_ec)) continue;
    if (auto kept = read_file(it->path()); kept && *kept == text) return KeptCopy{it->path(), true};
  }
  const std::string stem = prefix + std::to_string(unix_seconds);
  fs::path target = dir / stem;
  for (int n = 1; fs::exists(fs::symlink_status(target, ec)); ++n) target = dir / fmt::format("{}-{}", stem, n);
  if (auto r = write_file_atomic(target, text); !r) return std::unexpected(r.error());
  return KeptCopy{target, false};
}

}  // namespace parvix::core::files
