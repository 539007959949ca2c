// The support view of the log files: order, headers, tails read from the end,
// and the tag prompt window command.
#include <filesystem>

#include <gtest/gtest.h>

#include "command_harness.hpp"
#include "parvix/core/files.hpp"
#include "parvix/desktop/log_files.hpp"
#include "parvix/testing/scoped_env.hpp"

namespace parvix::desktop {
namespace {

namespace fs = std::filesystem;
using log_files::kTailLimitBytes;
using log_files::tail_of;
using testing::CommandHarness;

std::string lines_of(std::size_t total, std::size_t line_len) {
  std::string out;
  out.reserve(total);
  for (std::size_t i = 0; out.size() < total; ++i) {
    std::string line = fmt::format("line {:08} ", i);
    line.resize(line_len - 1, 'x');
    out += line + "\n";
  }
  out.resize(total);
  return out;
}

TEST(LogFiles, TailOf) {
  EXPECT_EQ(tail_of("abc", 3).text, "abc");
  EXPECT_FALSE(tail_of("abc", 3).cut);
  auto t = tail_of("ab\ncd\nef", 4);  // window "d\nef"
  EXPECT_EQ(t.text, "ef");
  EXPECT_TRUE(t.cut);
  // Continuation bytes are skipped to the next character; no line break keeps the rest.
  t = tail_of("xxé€z", 4);  // window: last byte of é, then € (3 bytes)... cut mid-character
  EXPECT_EQ(t.text, "€z");
  std::string no_breaks(600'000, 'a');
  t = tail_of(no_breaks, kTailLimitBytes);
  EXPECT_EQ(t.text.size(), kTailLimitBytes);
}

struct LogFilesTest : ::testing::Test {
  parvix::testing::ScopedHome home;
  CommandHarness h;
  fs::path dir() const { return home.app_data_dir(); }
  void write(std::string_view name, std::string_view content) { home.write_app_file(name, content); }
};

TEST_F(LogFilesTest, NoFiles) {
  auto a = h.call("daemon_read_log_files");
  ASSERT_TRUE(a.ok) << a.text;
  const json::Value expected{
      {"log_dir", dir().string()}, {"files", json::Value::array()}, {"text", ""}, {"truncated", false}};
  EXPECT_EQ(a.value(), expected);
}

TEST_F(LogFilesTest, OrderHeadersAndTails) {
  const std::string big = lines_of(1'048'576, 100);
  write("daemon.log", big);
  write("daemon.log.3", "three\n");
  write("daemon.log.1", "one");
  write("app.log.2025-01-31", std::string(kTailLimitBytes, 'z'));
  write("app.log.2025-01-30", "bad \xff utf8\n");
  write("app.logger.txt", "");
  write("other.log", "not listed\n");

  auto a = h.call("daemon_read_log_files");
  ASSERT_TRUE(a.ok) << a.text;
  auto v = a.value();
  std::vector<std::string> names;
  for (const auto& f : v["files"]) names.push_back(f["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"daemon.log.3", "daemon.log.1", "daemon.log", "app.log.2025-01-30",
                                             "app.log.2025-01-31", "app.logger.txt"}));
  EXPECT_EQ(v["files"][2]["size_bytes"], 1'048'576);
  EXPECT_EQ(v["files"][3]["size_bytes"], 11);
  EXPECT_TRUE(v["truncated"].get<bool>());

  const std::string text = v["text"];
  EXPECT_TRUE(text.starts_with("===== daemon.log.3 (6 bytes) =====\nthree\n===== daemon.log.1 (3 bytes) =====\none\n"
                               "===== daemon.log (1048576 bytes, showing last 512 KiB) =====\n"));
  const std::string header = "===== daemon.log (1048576 bytes, showing last 512 KiB) =====\n";
  auto start = text.find(header) + header.size();
  auto end = text.find("===== app.log.2025-01-30");
  std::string tail = text.substr(start, end - start);
  EXPECT_LE(tail.size(), kTailLimitBytes);
  EXPECT_TRUE(tail.starts_with("line ")) << tail.substr(0, 20);
  // The file ends inside a line, so the view adds the line break.
  ASSERT_TRUE(tail.ends_with("\n"));
  tail.pop_back();
  EXPECT_TRUE(big.ends_with(tail));
  EXPECT_EQ(big[big.size() - tail.size() - 1], '\n');
  // Not UTF-8: header and an empty line; exactly 512 KiB: whole and no note;
  // an empty file: header and an empty line.
  EXPECT_NE(text.find("===== app.log.2025-01-30 (11 bytes) =====\n\n===== app.log.2025-01-31 (524288 bytes) =====\n"),
            std::string::npos);
  EXPECT_TRUE(text.ends_with(std::string(kTailLimitBytes, 'z') + "\n===== app.logger.txt (0 bytes) =====\n\n"));
}

TEST_F(LogFilesTest, HugeFileWithoutLineBreaks) {
  std::string text(600'000, 'a');
  text.replace(75'711, 2, "\xc3\xa9");  // é across the cut: the tail starts after it
  write("daemon.log", text);
  auto view = log_files::read_log_files(log_files::get_daemon_log_path());
  const std::string header = "===== daemon.log (600000 bytes, showing last 512 KiB) =====\n";
  ASSERT_TRUE(view.text.starts_with(header));
  EXPECT_EQ(view.text.size(), header.size() + 600'000 - 75'713 + 1);
}

TEST_F(LogFilesTest, HideTagPromptWindowWithoutWindowsAnswersNull) {
  auto a = h.call("hide_tag_prompt_window", json::Value(), "tag-prompt");
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.text, "null");
}

}  // namespace
}  // namespace parvix::desktop
