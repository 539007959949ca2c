// PDF text in a helper process: spawning, limits, time-out and the helper's work.
#include "parvix/docs/pdf_text.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "parvix/core/env.hpp"

extern char** environ;

namespace parvix::docs::pdf {

namespace {

constexpr std::size_t kMaxOutput = 64u << 20;

struct Fd {
  int fd = -1;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

std::filesystem::path helper_path() {
  if (auto env = core::env::read("PARVIX_PDF_TEXT_HELPER"); env && !env->empty()) return *env;
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) return self.parent_path() / kHelperName;
  return std::filesystem::path(kHelperName);
}

Outcome extract_text(std::string_view pdf_bytes, const Options& options) {
  const std::filesystem::path helper = options.helper.value_or(helper_path());
  int in_pair[2];
  int out_pipe[2];
  int err_pipe[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in_pair) != 0) return Failed{errno_text("socketpair")};
  Fd in_parent{in_pair[0]}, in_child{in_pair[1]};
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return Failed{errno_text("pipe")};
  Fd out_read{out_pipe[0]}, out_write{out_pipe[1]};
  if (pipe2(err_pipe, O_CLOEXEC) != 0) return Failed{errno_text("pipe")};
  Fd err_read{err_pipe[0]}, err_write{err_pipe[1]};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_child.fd, 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_write.fd, 2);
  const std::string path = helper.string();
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return Failed{"could not start " + path + ": " + std::strerror(rc)};
  in_child.reset();
  out_write.reset();
  err_write.reset();

  std::string out;
  std::string err;
  std::size_t sent = 0;
  bool timed_out = false;
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  fcntl(in_parent.fd, F_SETFL, O_NONBLOCK);
  if (pdf_bytes.empty()) shutdown(in_parent.fd, SHUT_WR);
  while (out_read.fd >= 0 || err_read.fd >= 0) {
    pollfd fds[3];
    nfds_t n = 0;
    const bool sending = sent < pdf_bytes.size() && in_parent.fd >= 0;
    if (sending) fds[n++] = {in_parent.fd, POLLOUT, 0};
    if (out_read.fd >= 0) fds[n++] = {out_read.fd, POLLIN, 0};
    if (err_read.fd >= 0) fds[n++] = {err_read.fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    const int ready = poll(fds, n, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
    if (ready < 0 && errno != EINTR) {
      timed_out = true;  // cannot watch the helper any longer: stop it
      break;
    }
    for (nfds_t i = 0; i < n && ready > 0; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_parent.fd) {
        const ssize_t w = send(in_parent.fd, pdf_bytes.data() + sent, pdf_bytes.size() - sent, MSG_NOSIGNAL);
        if (w > 0) sent += static_cast<std::size_t>(w);
        if (w < 0 && errno != EAGAIN && errno != EINTR) in_parent.reset();  // the helper stopped reading
        else if (sent == pdf_bytes.size()) shutdown(in_parent.fd, SHUT_WR);
        continue;
      }
      Fd& src = fds[i].fd == out_read.fd ? out_read : err_read;
      std::string& dst = fds[i].fd == out_read.fd ? out : err;
      char buf[65536];
      const ssize_t r = read(src.fd, buf, sizeof buf);
      if (r > 0 && dst.size() + static_cast<std::size_t>(r) <= kMaxOutput) dst.append(buf, static_cast<std::size_t>(r));
      else if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) src.reset();
    }
  }
  if (timed_out) kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (timed_out) return Crashed{"timed out"};
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return Text{std::move(out)};
  if (WIFEXITED(status) && WEXITSTATUS(status) == kHelperFailedExit) {
    while (!err.empty() && (err.back() == '\n' || err.back() == '\r')) err.pop_back();
    return Failed{err.empty() ? std::string("unknown error") : err};
  }
  if (WIFSIGNALED(status)) return Crashed{std::string("signal ") + std::to_string(WTERMSIG(status))};
  return Crashed{"exit status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1)};
}

}  // namespace parvix::docs::pdf
