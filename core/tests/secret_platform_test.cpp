// The platform's secret store in real processes: a Secret Service (a headless
// gnome-keyring on a private session bus) shared by two processes, and the
// owner-only file when no session bus exists.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "parvix/core/files.hpp"
#include "parvix/testing/temp_dir.hpp"

namespace parvix::core::secrets {
namespace {

namespace fs = std::filesystem;
using parvix::testing::TempDir;

struct Run {
  int status = -1;
  std::string out, err;
};

bool on_path(const char* program) {
  std::string cmd = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Runs a shell script with a clean session: HOME and the runtime folder in
// `dir`, and no session bus or display inherited from the caller.
Run run_script(const TempDir& dir, const std::string& script) {
  const fs::path out = dir / "run.out", err = dir / "run.err";
  const fs::path runtime = dir / "runtime";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  pid_t pid = fork();
  if (pid == 0) {
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "XDG_DATA_HOME",
                             "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "GNOME_KEYRING_CONTROL"})
      ::unsetenv(name);
    ::setenv("HOME", dir.path().c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("PROBE", PARVIX_SECRET_PROBE, 1);
    int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(o, 1);
    ::dup2(e, 2);
    ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  Run r;
  int st = 0;
  ::waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = files::read_file(out).value_or("");
  r.err = files::read_file(err).value_or("");
  return r;
}

TEST(SecretPlatform, ASecondProcessReadsWhatTheFirstWroteThroughTheSecretService) {
  if (!on_path("dbus-run-session") || !on_path("gnome-keyring-daemon") || !on_path("secret-tool"))
    GTEST_SKIP() << "needs dbus-run-session, gnome-keyring-daemon and secret-tool (scripts/setup installs them)";
  TempDir dir("parvix-keyring");
  auto r = run_script(dir, R"(exec dbus-run-session -- sh -c '
    printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 3
    "$PROBE" backend || exit 4
    "$PROBE" write a 1 || exit 5
    "$PROBE" write b "two words" || exit 5
    "$PROBE" read b --read-only || exit 6
    secret-tool lookup service parvix account secrets_store || exit 7
    echo
    printf "%s" "{\"a\":\"from-tool\"}" | secret-tool store --label=x service parvix account secrets_store || exit 8
    "$PROBE" read a --read-only || exit 9
  ')");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "secret_service\ntwo words\n{\"a\":\"1\",\"b\":\"two words\"}\nfrom-tool\n") << r.err;
  EXPECT_FALSE(fs::exists(dir.path() / "Library/Application Support/parvix/secrets_store.json"))
      << "no second copy beside the item";
}

TEST(SecretPlatform, WithoutASessionBusTheOwnerOnlyFileIsUsed) {
  TempDir dir("parvix-nobus");
  auto r = run_script(dir, R"("$PROBE" backend && "$PROBE" write a 1 && "$PROBE" read a --read-only)");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "file\n1\n");
  const fs::path file = dir.path() / "Library/Application Support/parvix/secrets_store.json";
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(files::read_file(file), R"({"a":"1"})");
}

}  // namespace
}  // namespace parvix::core::secrets
