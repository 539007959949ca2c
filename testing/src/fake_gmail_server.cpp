// The fake Gmail API.
#include "parvix/testing/fake_gmail_server.hpp"

#include <algorithm>

#include "parvix/core/base64.hpp"

namespace parvix::testing {

namespace {

using core::base64::Alphabet;
using nlohmann::json;

void gmail_error(httplib::Response& res, int status, const std::string& reason, const std::string& message) {
  res.status = status;
  json body = {{"error",
                {{"code", status},
                 {"message", message},
                 {"errors", json::array({{{"message", message}, {"domain", "global"}, {"reason", reason}}})}}}};
  res.set_content(body.dump(), "application/json");
}

void send_json(httplib::Response& res, const json& body) {
  res.status = 200;
  res.set_content(body.dump(), "application/json");
}

std::string url64(const std::string& bytes) { return core::base64::encode(bytes, Alphabet::Url, false); }

json text_part(const std::string& mime, const std::string& text) {
  return {{"partId", ""},
          {"mimeType", mime},
          {"filename", ""},
          {"headers", json::array({{{"name", "Content-Type"}, {"value", mime + "; charset=\"UTF-8\""}}})},
          {"body", {{"size", text.size()}, {"data", url64(text)}}}};
}

json stub(const json& m) { return {{"id", m["id"]}, {"threadId", m["threadId"]}}; }

// The metadata form keeps the top-level headers only; minimal has no payload.
json in_format(json m, const std::string& format) {
  if (format == "minimal") {
    m.erase("payload");
  } else if (format == "metadata" && m.contains("payload")) {
    json payload = {{"mimeType", m["payload"].value("mimeType", "")},
                    {"headers", m["payload"].value("headers", json::array())}};
    m["payload"] = payload;
  }
  return m;
}

bool has_label(const json& m, const std::string& label) {
  for (const auto& l : m.value("labelIds", json::array()))
    if (l == label) return true;
  return false;
}

std::optional<std::string> header_of(const json& m, const std::string& name) {
  if (!m.contains("payload")) return std::nullopt;
  for (const auto& h : m["payload"].value("headers", json::array())) {
    std::string n = h.value("name", "");
    std::transform(n.begin(), n.end(), n.begin(), ::tolower);
    if (n == name) return h.value("value", "");
  }
  return std::nullopt;
}

}  // namespace

FakeGmailServer::FakeGmailServer(std::string access_token) : token_(std::move(access_token)) {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  http_.server().Get(".*", handler);
  http_.server().Post(".*", handler);
  http_.start();
}

std::string FakeGmailServer::base_url() const { return http_.base_url() + "/gmail/v1"; }

json FakeGmailServer::message_json(const GmailMessageSpec& s) {
  json headers = json::array();
  for (const auto& [name, value] : s.headers) headers.push_back({{"name", name}, {"value", value}});
  json alternative = {{"partId", "0"},         {"mimeType", "multipart/alternative"},
                      {"filename", ""},        {"headers", json::array()},
                      {"body", {{"size", 0}}}, {"parts", json::array()}};
  if (s.text_plain) alternative["parts"].push_back(text_part("text/plain", *s.text_plain));
  if (s.text_html) alternative["parts"].push_back(text_part("text/html", *s.text_html));
  json parts = json::array({alternative});
  for (const auto& a : s.attachments)
    parts.push_back({{"partId", "1"},
                     {"mimeType", a.mime_type},
                     {"filename", a.filename},
                     {"headers", json::array({{{"name", "Content-Disposition"},
                                               {"value", "attachment; filename=\"" + a.filename + "\""}}})},
                     {"body", {{"attachmentId", a.id}, {"size", a.bytes.size()}}}});
  return {{"id", s.id},
          {"threadId", s.thread_id.empty() ? "thread-" + s.id : s.thread_id},
          {"labelIds", s.labels},
          {"snippet", s.text_plain.value_or("")},
          {"sizeEstimate", 1024},
          {"historyId", "1000"},
          {"internalDate", std::to_string(s.internal_date_ms)},
          {"payload",
           {{"partId", ""},
            {"mimeType", "multipart/mixed"},
            {"filename", ""},
            {"headers", headers},
            {"body", {{"size", 0}}},
            {"parts", parts}}}};
}

void FakeGmailServer::add_message(const GmailMessageSpec& spec) {
  std::map<std::string, std::string> bytes;
  for (const auto& a : spec.attachments) bytes[a.id] = a.bytes;
  add_message_json(message_json(spec), std::move(bytes));
}

void FakeGmailServer::add_message_json(json message, std::map<std::string, std::string> attachments) {
  std::lock_guard lock(mu_);
  messages_.push_back(std::move(message));
  for (auto& [id, b] : attachments) attachment_bytes_[id] = std::move(b);
}

std::optional<json> FakeGmailServer::message(const std::string& id) const {
  std::lock_guard lock(mu_);
  for (const auto& m : messages_)
    if (m.value("id", "") == id) return m;
  return std::nullopt;
}

std::vector<GmailReceivedMessage> FakeGmailServer::sent() const {
  std::lock_guard lock(mu_);
  return sent_;
}

std::vector<GmailReceivedMessage> FakeGmailServer::drafts() const {
  std::lock_guard lock(mu_);
  return drafts_;
}

json* FakeGmailServer::find(const std::string& id) {
  for (auto& m : messages_)
    if (m.value("id", "") == id) return &m;
  return nullptr;
}

void FakeGmailServer::handle(const httplib::Request& req, httplib::Response& res) {
  if (script_.answer(req, res)) return;
  if (req.get_header_value("Authorization") != "Bearer " + token_)
    return gmail_error(res, 401, "authError", "Request had invalid authentication credentials.");
  auto seg = path_segments(req.target);
  const auto query = query_pairs(req.target);
  if (seg.size() < 4 || seg[0] != "gmail" || seg[1] != "v1" || seg[2] != "users" || seg[3] != "me")
    return gmail_error(res, 404, "notFound", "Not Found");
  seg.erase(seg.begin(), seg.begin() + 4);
  std::lock_guard lock(mu_);
  const bool get = req.method == "GET";
  auto body = json::parse(req.body.empty() ? "null" : req.body, nullptr, false);

  if (seg.size() == 1 && seg[0] == "messages" && get) {
    std::vector<std::string> labels;
    for (const auto& [k, v] : query)
      if (k == "labelIds") labels.push_back(v);
    const std::string q = query_value(query, "q");
    std::vector<const json*> hits;
    for (const auto& m : messages_) {
      if (!std::all_of(labels.begin(), labels.end(), [&](const std::string& l) { return has_label(m, l); })) continue;
      if (q.starts_with("rfc822msgid:")) {
        auto mid = header_of(m, "message-id").value_or("");
        if (mid != "<" + q.substr(12) + ">" && mid != q.substr(12)) continue;
      }
      hits.push_back(&m);
    }
    const std::size_t max = has_query(query, "maxResults") ? std::stoul(query_value(query, "maxResults")) : 100;
    const std::size_t start = has_query(query, "pageToken") ? std::stoul(query_value(query, "pageToken")) : 0;
    json out = {{"resultSizeEstimate", hits.size()}};
    if (start < hits.size()) {
      out["messages"] = json::array();
      for (std::size_t i = start; i < hits.size() && i < start + max; ++i) out["messages"].push_back(stub(*hits[i]));
    }
    if (start + max < hits.size()) out["nextPageToken"] = std::to_string(start + max);
    return send_json(res, out);
  }
  if (seg.size() == 2 && seg[0] == "messages" && seg[1] == "send" && !get) {
    GmailReceivedMessage r{"sent-" + std::to_string(next_id_++), std::nullopt, ""};
    if (body.is_object() && body["raw"].is_string())
      r.raw =
          core::base64::decode(body["raw"].get<std::string>(), Alphabet::Url, core::base64::Padding::None).value_or("");
    if (body.is_object() && body["threadId"].is_string()) r.thread_id = body["threadId"].get<std::string>();
    sent_.push_back(r);
    return send_json(res, {{"id", r.id}, {"threadId", r.thread_id.value_or(r.id)}, {"labelIds", {"SENT"}}});
  }
  if (seg.size() == 1 && seg[0] == "drafts" && !get) {
    if (!body.is_object() || !body["message"].is_object() || !body["message"]["raw"].is_string())
      return gmail_error(res, 400, "invalidArgument", "Invalid draft");
    const json& msg = body["message"];
    GmailReceivedMessage r{"draft-msg-" + std::to_string(next_id_++), std::nullopt, ""};
    r.raw =
        core::base64::decode(msg["raw"].get<std::string>(), Alphabet::Url, core::base64::Padding::None).value_or("");
    if (msg.contains("threadId") && msg["threadId"].is_string()) r.thread_id = msg["threadId"].get<std::string>();
    drafts_.push_back(r);
    return send_json(res,
                     {{"id", "r-" + r.id},
                      {"message", {{"id", r.id}, {"threadId", r.thread_id.value_or(r.id)}, {"labelIds", {"DRAFT"}}}}});
  }
  if (seg.size() == 2 && seg[0] == "threads" && get) {
    json thread = {{"id", seg[1]}, {"historyId", "1000"}, {"messages", json::array()}};
    for (const auto& m : messages_)
      if (m.value("threadId", "") == seg[1]) thread["messages"].push_back(m);
    if (thread["messages"].empty()) return gmail_error(res, 404, "notFound", "Requested entity was not found.");
    return send_json(res, thread);
  }
  if (seg.size() < 2 || seg[0] != "messages") return gmail_error(res, 404, "notFound", "Not Found");
  json* m = find(seg[1]);
  if (!m) return gmail_error(res, 404, "notFound", "Requested entity was not found.");
  if (seg.size() == 2 && get) return send_json(res, in_format(*m, query_value(query, "format", "full")));
  if (seg.size() == 4 && seg[2] == "attachments" && get) {
    auto it = attachment_bytes_.find(seg[3]);
    if (it == attachment_bytes_.end()) return gmail_error(res, 404, "notFound", "Requested entity was not found.");
    return send_json(res, {{"size", it->second.size()}, {"data", url64(it->second)}});
  }
  auto& labels = (*m)["labelIds"];
  auto remove_label = [&](const std::string& l) {
    json kept = json::array();
    for (const auto& x : labels)
      if (x != l) kept.push_back(x);
    labels = kept;
  };
  if (seg.size() == 3 && seg[2] == "trash" && !get) {
    remove_label("INBOX");
    if (!has_label(*m, "TRASH")) labels.push_back("TRASH");
    return send_json(res, {{"id", (*m)["id"]}, {"threadId", (*m)["threadId"]}, {"labelIds", labels}});
  }
  if (seg.size() == 3 && seg[2] == "modify" && !get) {
    if (body.is_object()) {
      for (const auto& l : body.value("removeLabelIds", json::array())) remove_label(l.get<std::string>());
      for (const auto& l : body.value("addLabelIds", json::array()))
        if (!has_label(*m, l.get<std::string>())) labels.push_back(l);
    }
    return send_json(res, {{"id", (*m)["id"]}, {"threadId", (*m)["threadId"]}, {"labelIds", labels}});
  }
  gmail_error(res, 400, "invalidArgument", "Unsupported request");
}

}  // namespace parvix::testing
