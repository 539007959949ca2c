#include "parvix/testing/fake_http_server.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "parvix/core/app_data.hpp"
#include "parvix/testing/fake_clock.hpp"
#include "parvix/testing/log_capture.hpp"
#include "parvix/testing/scoped_env.hpp"

namespace parvix::testing {
namespace {

TEST(FakeHttpServer, AnswersOnLoopbackAndRecordsRequests) {
  FakeHttpServer fake;
  fake.server().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("got " + req.body, "text/plain");
  });
  fake.start();
  EXPECT_EQ(fake.base_url().rfind("http://127.0.0.1:", 0), 0u);

  httplib::Client client("127.0.0.1", fake.port());
  auto res = client.Post("/echo?x=1", httplib::Headers{{"Authorization", "Bearer t"}}, "hi", "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, "got hi");
  auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].path, "/echo");
  EXPECT_EQ(reqs[0].query, "x=1");
  EXPECT_EQ(reqs[0].header("authorization"), "Bearer t");
}

TEST(TestHome, TestsRunUnderATempHome) {
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_NE(std::string(home).find("parvix-test-home"), std::string::npos);
  {
    ScopedHome scoped;
    EXPECT_EQ(core::config::get_app_data_dir(), scoped.path() / "Library/Application Support/parvix");
    auto p = scoped.write_app_file("x.json", "{}");
    EXPECT_TRUE(std::filesystem::exists(p));
  }
  EXPECT_EQ(std::string(std::getenv("HOME")), home);
}

TEST(FakeClock, SleeperRecordsAndAdvances) {
  FakeClock clock(100);
  RecordingSleeper sleeper(&clock);
  sleeper.sleep_for(std::chrono::seconds(90));
  EXPECT_EQ(clock.unix_seconds(), 190);
  ASSERT_EQ(sleeper.waits().size(), 1u);
}

TEST(LogCapture, SeesDefaultLoggerLines) {
  LogCapture capture;
  spdlog::warn("Component: something {}", 1);
  EXPECT_TRUE(capture.contains(spdlog::level::warn, "Component: something 1"));
}

}  // namespace
}  // namespace parvix::testing
