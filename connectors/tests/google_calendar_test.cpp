#include "parvix/connectors/google_calendar/client.hpp"

#include <gtest/gtest.h>

#include "parvix/testing/fake_api.hpp"
#include "parvix/testing/fake_http_server.hpp"
#include "parvix/testing/log_capture.hpp"

namespace parvix::connectors::google_calendar {
namespace {

using nlohmann::json;

struct Calendar : ::testing::Test {
  testing::FakeHttpServer fake;
  testing::ScriptedAnswers script;
  GoogleCalendarClient client{"cal-token", GoogleCalendarClientOptions{""}};
  Calendar() {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
      if (script.answer(req, res)) return;
      json event = req.body.empty() ? json::object() : json::parse(req.body);
      if (event.is_object()) event["id"] = "ev1";
      res.set_content(event.dump(), "application/json");
    };
    fake.server().Post(".*", handler);
    fake.server().Patch(".*", handler);
    fake.server().Delete(".*", [this](const httplib::Request& req, httplib::Response& res) {
      if (!script.answer(req, res)) res.status = 204;
    });
    fake.start();
    client = GoogleCalendarClient("cal-token", GoogleCalendarClientOptions{fake.base_url() + "/calendar/v3"});
  }
};

TEST_F(Calendar, RequestsCarryUpdatesAndConferenceFlag) {
  auto created = client.create_event({{"summary", "Demo"}}, false);
  ASSERT_TRUE(created) << created.error().text();
  EXPECT_EQ(created->value("id", ""), "ev1");
  EXPECT_EQ(fake.requests().back().target, "/calendar/v3/calendars/primary/events?sendUpdates=all");
  EXPECT_EQ(fake.requests().back().header("Authorization"), "Bearer cal-token");
  EXPECT_EQ(fake.requests().back().header("Content-Type"), "application/json");

  ASSERT_TRUE(client.update_event("ev/1", {{"conferenceData", nullptr}}, false));
  EXPECT_EQ(fake.requests().back().target,
            "/calendar/v3/calendars/primary/events/ev%2F1?sendUpdates=all&conferenceDataVersion=1");
  ASSERT_TRUE(client.create_event(json::array({1}), false));
  EXPECT_EQ(fake.requests().back().target, "/calendar/v3/calendars/primary/events?sendUpdates=all");
  ASSERT_TRUE(client.delete_event("ev1", false));
  EXPECT_EQ(fake.requests().back().method, "DELETE");

  script.push({.status = 200, .body = "", .content_type = "text/plain"});
  EXPECT_EQ(client.update_event("ev1", {{"summary", "x"}}, false).value(), json::object());
  script.push({.status = 410, .body = "deleted"});
  auto gone = client.delete_event("ev1", false);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().text(), "API error: 410 - deleted");
}

TEST_F(Calendar, DryRunsAndTransportFailures) {
  testing::LogCapture logs;
  const json event = {{"summary", "Demo"}};
  EXPECT_EQ(client.create_event(event, true).value(), event);
  EXPECT_EQ(client.update_event("e", event, true).value(), event);
  EXPECT_TRUE(client.delete_event("no-such-event", true));
  EXPECT_EQ(fake.request_count(), 0u);
  EXPECT_TRUE(logs.contains(spdlog::level::info,
                            R"([DRY RUN] Would create Google Calendar event payload: {"summary":"Demo"})"));
  EXPECT_TRUE(logs.contains(spdlog::level::info, "[DRY RUN] Would delete Google Calendar event no-such-event"));

  GoogleCalendarClient dead("t", GoogleCalendarClientOptions{"http://127.0.0.1:1/calendar/v3"});
  auto r = dead.create_event(event, false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, GoogleCalendarErrorKind::Http);
  EXPECT_EQ(r.error().text().rfind("HTTP error: connection failed", 0), 0u) << r.error().text();
}

}  // namespace
}  // namespace parvix::connectors::google_calendar
