#pragma once
// Creates, changes and deletes events in the signed-in Google user's primary
// calendar (Calendar API v3). One request per call; no retry, no cache.
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "parvix/connectors/endpoints.hpp"
#include "parvix/core/http_client.hpp"
#include "parvix/core/json.hpp"

namespace parvix::connectors::google_calendar {

enum class GoogleCalendarErrorKind { Http, Api };

struct GoogleCalendarError {
  GoogleCalendarErrorKind kind = GoogleCalendarErrorKind::Http;
  core::http::HttpError http;  // Http
  std::uint16_t status = 0;    // Api
  std::string body;            // Api
  // "HTTP error: …" or "API error: {status} - {body}".
  std::string text() const;
};

template <class T>
using CalendarResult = std::expected<T, GoogleCalendarError>;

struct GoogleCalendarClientOptions {
  // The Calendar API v3 root, without trailing slash.
  std::string base_url = endpoints::google_calendar_base_url();
};

class GoogleCalendarClient {
 public:
  explicit GoogleCalendarClient(std::string access_token, GoogleCalendarClientOptions options = {});

  CalendarResult<core::json::Value> create_event(const core::json::Value& event, bool dry_run) const;
  CalendarResult<core::json::Value> update_event(std::string_view event_id, const core::json::Value& event,
                                                 bool dry_run) const;
  CalendarResult<void> delete_event(std::string_view event_id, bool dry_run) const;

 private:
  CalendarResult<core::http::Response> send(core::http::Request request) const;
  std::string access_token_;
  std::string base_url_;
  std::shared_ptr<core::http::HttpClient> http_;
};

}  // namespace parvix::connectors::google_calendar
