// Google Calendar events of the primary calendar.
#include "parvix/connectors/google_calendar/client.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "parvix/core/url.hpp"

namespace parvix::connectors::google_calendar {

using core::http::HttpError;
using core::http::HttpErrorKind;
using core::http::Method;
using core::http::Request;

namespace {

std::string compact(const core::json::Value& v) { return core::json::dump_compact(core::json::to_ordered(v)); }

bool wants_conference(const core::json::Value& event) { return event.is_object() && event.contains("conferenceData"); }

GoogleCalendarError http_error(HttpError error) {
  GoogleCalendarError e;
  e.kind = GoogleCalendarErrorKind::Http;
  e.http = std::move(error);
  return e;
}

core::json::Value json_or_empty_object(const std::string& body) {
  auto v = core::json::Value::parse(body, nullptr, false);
  return v.is_discarded() ? core::json::Value::object() : v;
}

}  // namespace

std::string GoogleCalendarError::text() const {
  if (kind == GoogleCalendarErrorKind::Http) return "HTTP error: " + http.message;
  return fmt::format("API error: {} - {}", status, body);
}

GoogleCalendarClient::GoogleCalendarClient(std::string access_token, GoogleCalendarClientOptions options)
    : access_token_(std::move(access_token)), base_url_(std::move(options.base_url)) {
  while (!base_url_.empty() && base_url_.back() == '/') base_url_.pop_back();
  auto c = core::http::HttpClient::create(
      core::http::ClientOptions::with_timeouts(std::chrono::seconds(30), std::chrono::seconds(60)));
  if (!c) c = core::http::HttpClient::create({});
  if (c) http_ = *c;
}

CalendarResult<core::http::Response> GoogleCalendarClient::send(Request request) const {
  if (!endpoints::accepts_credentials(base_url_))
    return std::unexpected(http_error(HttpError(
        HttpErrorKind::InvalidUrl,
        fmt::format("refusing to send the access token to {}: not https or loopback", core::url::redact(base_url_)))));
  if (!http_) return std::unexpected(http_error(HttpError(HttpErrorKind::Build, "failed to build HTTP client")));
  request.bearer(access_token_);
  auto response = http_->send(request);
  if (!response) return std::unexpected(http_error(std::move(response.error())));
  if (!response->success()) {
    GoogleCalendarError e;
    e.kind = GoogleCalendarErrorKind::Api;
    e.status = static_cast<std::uint16_t>(response->status);
    e.body = std::move(response->body);
    return std::unexpected(std::move(e));
  }
  return std::move(*response);
}

CalendarResult<core::json::Value> GoogleCalendarClient::create_event(const core::json::Value& event,
                                                                     bool dry_run) const {
  if (dry_run) {
    spdlog::info("[DRY RUN] Would create Google Calendar event payload: {}", compact(event));
    return event;
  }
  std::string url = base_url_ + "/calendars/primary/events?sendUpdates=all";
  if (wants_conference(event)) url += "&conferenceDataVersion=1";
  auto r = send(Request(Method::Post, url).json(compact(event)));
  if (!r) return std::unexpected(r.error());
  return json_or_empty_object(r->body);
}

CalendarResult<core::json::Value> GoogleCalendarClient::update_event(std::string_view event_id,
                                                                     const core::json::Value& event,
                                                                     bool dry_run) const {
  if (dry_run) {
    spdlog::info("[DRY RUN] Would update Google Calendar event {} with payload: {}", event_id, compact(event));
    return event;
  }
  auto id = core::url::path_segment(event_id);
  if (!id)
    return std::unexpected(http_error(HttpError(HttpErrorKind::InvalidUrl, "invalid event id: " + id.error().message)));
  std::string url = fmt::format("{}/calendars/primary/events/{}?sendUpdates=all", base_url_, *id);
  if (wants_conference(event)) url += "&conferenceDataVersion=1";
  auto r = send(Request(Method::Patch, url).json(compact(event)));
  if (!r) return std::unexpected(r.error());
  return json_or_empty_object(r->body);
}

CalendarResult<void> GoogleCalendarClient::delete_event(std::string_view event_id, bool dry_run) const {
  if (dry_run) {
    spdlog::info("[DRY RUN] Would delete Google Calendar event {}", event_id);
    return {};
  }
  auto id = core::url::path_segment(event_id);
  if (!id)
    return std::unexpected(http_error(HttpError(HttpErrorKind::InvalidUrl, "invalid event id: " + id.error().message)));
  auto r = send(Request(Method::Delete, fmt::format("{}/calendars/primary/events/{}?sendUpdates=all", base_url_, *id)));
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace parvix::connectors::google_calendar
