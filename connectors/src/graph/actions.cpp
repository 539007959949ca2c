// Graph mailbox actions (move, archive, delete, forward, categories) and
// calendar events. One request each, no retry; every write has a dry run.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include "parvix/connectors/graph/client.hpp"
#include "parvix/core/url.hpp"
#include "segments.hpp"

namespace parvix::connectors::graph {

using core::http::Method;
using core::http::Request;

namespace {

std::string describe_recipients(const std::vector<Recipient>& recipients) {
  std::vector<std::string> out;
  for (const auto& r : recipients)
    out.push_back(fmt::format("{} <{}>", r.email_address.name.value_or(""), r.email_address.address.value_or("")));
  return fmt::format("[{}]", fmt::join(out, ", "));
}

// A 2xx body read as JSON; unreadable counts as an empty object.
core::json::Value json_or_empty_object(const std::string& body) {
  auto v = core::json::Value::parse(body, nullptr, false);
  return v.is_discarded() ? core::json::Value::object() : v;
}

std::string compact(const core::json::Value& v) { return core::json::dump_compact(core::json::to_ordered(v)); }

}  // namespace

GraphResult<void> GraphClient::move_message(std::string_view message_id, std::string_view destination_id,
                                            bool dry_run) const {
  if (dry_run) {
    spdlog::info("[DRY RUN] Would move message {} to folder {}", message_id, destination_id);
    return {};
  }
  const std::string start = PARVIX_TRY(url_start());
  const std::string id = PARVIX_TRY(id_segment("message id", message_id));
  core::json::Ordered body = {{"destinationId", std::string(destination_id)}};
  PARVIX_TRY(send_expect_success(
      Request(Method::Post, fmt::format("{}/messages/{}/move", start, id)).json(core::json::dump_compact(body))));
  spdlog::info("Moved message {} to folder {}", message_id, destination_id);
  return {};
}

GraphResult<void> GraphClient::archive_message(std::string_view message_id, bool dry_run) const {
  return move_message(message_id, "archive", dry_run);
}

GraphResult<void> GraphClient::delete_message(std::string_view message_id, bool dry_run) const {
  if (dry_run) {
    spdlog::info("[DRY RUN] Would delete message {}", message_id);
    return {};
  }
  const std::string start = PARVIX_TRY(url_start());
  const std::string id = PARVIX_TRY(id_segment("message id", message_id));
  PARVIX_TRY(send_expect_success(Request(Method::Delete, fmt::format("{}/messages/{}", start, id))));
  spdlog::info("Deleted message {}", message_id);
  return {};
}

GraphResult<void> GraphClient::forward_message(std::string_view message_id, const std::vector<Recipient>& recipients,
                                               const std::optional<std::string>& comment, bool dry_run) const {
  if (dry_run) {
    spdlog::info("[DRY RUN] Would forward message {} to {} with comment {}", message_id,
                 describe_recipients(recipients), comment ? fmt::format("\"{}\"", *comment) : "(none)");
    return {};
  }
  const std::string start = PARVIX_TRY(url_start());
  const std::string id = PARVIX_TRY(id_segment("message id", message_id));
  core::json::Ordered body = core::json::Ordered::object();
  body["comment"] = comment.value_or("");
  body["toRecipients"] = core::json::to_json(recipients);
  PARVIX_TRY(send_expect_success(
      Request(Method::Post, fmt::format("{}/messages/{}/forward", start, id)).json(core::json::dump_compact(body))));
  spdlog::info("Forwarded message {}", message_id);
  return {};
}

GraphResult<std::vector<std::string>> GraphClient::set_message_categories(std::string_view message_id,
                                                                          const std::vector<std::string>& categories,
                                                                          bool dry_run) const {
  if (dry_run) {
    spdlog::info("[DRY RUN] Would set categories on message {} to [{}]", message_id, fmt::join(categories, ", "));
    return categories;
  }
  const std::string start = PARVIX_TRY(url_start());
  const std::string id = PARVIX_TRY(id_segment("message id", message_id));
  core::json::Ordered body = {{"categories", categories}};
  auto r = PARVIX_TRY(send_expect_success(
      Request(Method::Patch, fmt::format("{}/messages/{}", start, id)).json(core::json::dump_compact(body))));
  std::vector<std::string> out;
  auto answer = json_or_empty_object(r.body);
  if (answer.is_object())
    if (auto it = answer.find("categories"); it != answer.end() && it->is_array())
      for (const auto& c : *it)
        if (c.is_string()) out.push_back(c.get<std::string>());
  return out;
}

GraphResult<core::json::Value> GraphClient::create_calendar_event(const core::json::Value& event, bool dry_run) const {
  if (dry_run) {
    spdlog::info("[DRY RUN] Would create calendar event payload: {}", compact(event));
    return event;
  }
  const std::string start = PARVIX_TRY(url_start());
  auto r = PARVIX_TRY(send_expect_success(Request(Method::Post, start + "/events").json(compact(event))));
  return json_or_empty_object(r.body);
}

GraphResult<core::json::Value> GraphClient::update_calendar_event(std::string_view event_id,
                                                                  const core::json::Value& event, bool dry_run) const {
  if (dry_run) {
    spdlog::info("[DRY RUN] Would update calendar event {} with payload: {}", event_id, compact(event));
    return event;
  }
  const std::string start = PARVIX_TRY(url_start());
  const std::string id = PARVIX_TRY(id_segment("event id", event_id));
  auto r = PARVIX_TRY(
      send_expect_success(Request(Method::Patch, fmt::format("{}/events/{}", start, id)).json(compact(event))));
  return json_or_empty_object(r.body);
}

GraphResult<void> GraphClient::delete_calendar_event(std::string_view event_id, bool dry_run) const {
  if (dry_run) {
    spdlog::info("[DRY RUN] Would delete calendar event {}", event_id);
    return {};
  }
  const std::string start = PARVIX_TRY(url_start());
  const std::string id = PARVIX_TRY(id_segment("event id", event_id));
  PARVIX_TRY(send_expect_success(Request(Method::Delete, fmt::format("{}/events/{}", start, id))));
  return {};
}

}  // namespace parvix::connectors::graph
