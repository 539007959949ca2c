// The fake Microsoft Graph mail API.
#include "parvix/testing/fake_graph_server.hpp"

#include <algorithm>
#include <cstdio>

namespace parvix::testing {

namespace {

using nlohmann::json;

void graph_error(httplib::Response& res, int status, const std::string& code, const std::string& message) {
  res.status = status;
  res.set_content(json{{"error", {{"code", code}, {"message", message}}}}.dump(), "application/json");
}

void send_json(httplib::Response& res, int status, const json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json");
}

json selected(const json& message, const std::string& select) {
  if (select.empty()) return message;
  json out = json::object();
  std::size_t start = 0;
  while (start <= select.size()) {
    auto end = std::min(select.find(',', start), select.size());
    std::string field = select.substr(start, end - start);
    if (message.contains(field)) out[field] = message[field];
    start = end + 1;
  }
  if (message.contains("@odata.type")) out["@odata.type"] = message["@odata.type"];
  return out;
}

// The value of "<field> eq '<literal>'" with OData quotes undone.
std::optional<std::string> eq_literal(const std::string& filter, const std::string& field) {
  const std::string head = field + " eq '";
  if (!filter.starts_with(head) || !filter.ends_with("'")) return std::nullopt;
  std::string inner = filter.substr(head.size(), filter.size() - head.size() - 1);
  std::string out;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    out += inner[i];
    if (inner[i] == '\'' && i + 1 < inner.size() && inner[i + 1] == '\'') ++i;
  }
  return out;
}

// Date clauses of a listing filter ("receivedDateTime ge 2026-01-01T00:00:00Z and …"),
// compared as ISO texts; other clauses are ignored.
bool passes_date_filter(const json& message, const std::string& filter) {
  std::size_t start = 0;
  while (start < filter.size()) {
    auto end = filter.find(" and ", start);
    if (end == std::string::npos) end = filter.size();
    const std::string clause = filter.substr(start, end - start);
    start = end + 5;
    char field[64], op[8], value[64];
    if (std::sscanf(clause.c_str(), "%63s %7s %63s", field, op, value) != 3) continue;
    const std::string have = message.value(field, "");
    const std::string want = value;
    const std::string o = op;
    if ((o == "ge" && !(have >= want)) || (o == "gt" && !(have > want)) || (o == "le" && !(have <= want)) ||
        (o == "lt" && !(have < want)))
      return false;
  }
  return true;
}

}  // namespace

FakeGraphServer::FakeGraphServer(std::string access_token) : token_(std::move(access_token)) {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  http_.server().Get(".*", handler);
  http_.server().Post(".*", handler);
  http_.server().Patch(".*", handler);
  http_.server().Delete(".*", handler);
  add_folder("inbox", "Inbox");
  add_folder("sentitems", "Sent Items");
  add_folder("archive", "Archive");
  http_.start();
}

std::string FakeGraphServer::base_url() const { return http_.base_url() + "/v1.0"; }

json FakeGraphServer::message_json(const GraphMessageSpec& s) {
  json to = json::array();
  for (const auto& a : s.to) to.push_back({{"emailAddress", {{"name", a}, {"address", a}}}});
  return {{"id", s.id},
          {"subject", s.subject},
          {"bodyPreview", s.subject},
          {"body", {{"contentType", "html"}, {"content", s.body_html}}},
          {"from", {{"emailAddress", {{"name", s.from}, {"address", s.from}}}}},
          {"toRecipients", to},
          {"ccRecipients", json::array()},
          {"receivedDateTime", s.received},
          {"sentDateTime", s.received},
          {"hasAttachments", s.has_attachments},
          {"isRead", false},
          {"parentFolderId", "inbox"},
          {"internetMessageId", s.internet_message_id.empty() ? "<" + s.id + "@example.com>" : s.internet_message_id},
          {"inferenceClassification", "focused"},
          {"conversationId", s.conversation_id.empty() ? "conv-" + s.id : s.conversation_id}};
}

void FakeGraphServer::add_message(const std::string& folder, json message, const std::string& mailbox) {
  std::lock_guard lock(mu_);
  message["parentFolderId"] = folder;
  messages_.push_back({mailbox, folder, std::move(message)});
}

void FakeGraphServer::add_folder(const std::string& id, const std::string& display_name, const std::string& parent) {
  std::lock_guard lock(mu_);
  folders_[id] = {{"id", id}, {"displayName", display_name}, {"parentFolderId", parent}};
}

void FakeGraphServer::add_attachment(const std::string& message_id, json attachment) {
  std::lock_guard lock(mu_);
  attachments_[message_id].push_back(std::move(attachment));
}

std::optional<json> FakeGraphServer::message(const std::string& id) const {
  std::lock_guard lock(mu_);
  for (const auto& m : messages_)
    if (m.message.value("id", "") == id) return m.message;
  return std::nullopt;
}

std::vector<json> FakeGraphServer::events() const {
  std::lock_guard lock(mu_);
  return events_;
}

std::size_t FakeGraphServer::message_count(const std::string& folder, const std::string& mailbox) const {
  std::lock_guard lock(mu_);
  return folder_messages(mailbox, folder).size();
}

std::vector<const FakeGraphServer::Stored*> FakeGraphServer::folder_messages(const std::string& mailbox,
                                                                             const std::string& folder) const {
  std::vector<const Stored*> out;
  for (const auto& m : messages_)
    if (m.mailbox == mailbox && m.folder == folder) out.push_back(&m);
  return out;
}

FakeGraphServer::Stored* FakeGraphServer::find(const std::string& mailbox, const std::string& id) {
  for (auto& m : messages_)
    if (m.mailbox == mailbox && m.message.value("id", "") == id) return &m;
  return nullptr;
}

void FakeGraphServer::handle(const httplib::Request& req, httplib::Response& res) {
  if (script_.answer(req, res)) return;
  if (req.get_header_value("Authorization") != "Bearer " + token_)
    return graph_error(res, 401, "InvalidAuthenticationToken", "Access token is empty or invalid.");
  auto seg = path_segments(req.target);
  if (seg.size() < 2 || seg[0] != "v1.0") return graph_error(res, 404, "BadRequest", "Unsupported path");
  seg.erase(seg.begin());
  std::lock_guard lock(mu_);
  route(req, res, std::move(seg));
}

void FakeGraphServer::route(const httplib::Request& req, httplib::Response& res, std::vector<std::string> seg) {
  std::string mailbox;
  if (seg[0] == "me") {
    mailbox = "me";
    seg.erase(seg.begin());
  } else if (seg[0] == "users" && seg.size() >= 2) {
    mailbox = seg[1];
    seg.erase(seg.begin(), seg.begin() + 2);
  } else {
    return graph_error(res, 404, "BadRequest", "Unsupported path");
  }
  const auto query = query_pairs(req.target);
  const std::string& m = req.method;
  auto body = json::parse(req.body.empty() ? "null" : req.body, nullptr, false);

  if (seg.size() >= 3 && seg[0] == "mailFolders" && seg[2] == "messages") {
    const bool delta = seg.size() == 4 && seg[3] == "delta";
    if (seg.size() == 3 || delta) return list_page(req, res, mailbox, seg[1], delta);
  }
  if (seg.size() == 2 && seg[0] == "mailFolders" && m == "GET") {
    auto it = folders_.find(seg[1]);
    if (it == folders_.end()) return graph_error(res, 404, "ErrorItemNotFound", "The specified folder was not found.");
    return send_json(res, 200, it->second);
  }
  if (seg.size() == 1 && seg[0] == "messages" && m == "GET") return list_filtered(req, res, mailbox);
  if (seg.size() == 1 && seg[0] == "events" && m == "POST") {
    json event = body;
    event["id"] = "event-" + std::to_string(next_id_++);
    events_.push_back(event);
    return send_json(res, 201, event);
  }
  if (seg.size() == 2 && seg[0] == "events") {
    auto it = std::find_if(events_.begin(), events_.end(), [&](const json& e) { return e.value("id", "") == seg[1]; });
    if (it == events_.end())
      return graph_error(res, 404, "ErrorItemNotFound", "The specified object was not found in the store.");
    if (m == "DELETE") {
      events_.erase(it);
      res.status = 204;
      return;
    }
    if (m == "PATCH" && body.is_object()) it->update(body);
    return send_json(res, 200, *it);
  }
  if (seg.size() < 2 || seg[0] != "messages") return graph_error(res, 400, "BadRequest", "Unsupported path");

  Stored* stored = find(mailbox, seg[1]);
  if (!stored) return graph_error(res, 404, "ErrorItemNotFound", "The specified object was not found in the store.");
  json& msg = stored->message;
  if (seg.size() == 2) {
    if (m == "GET") return send_json(res, 200, msg);
    if (m == "DELETE") {
      const std::string id = msg.value("id", "");
      std::erase_if(messages_,
                    [&](const Stored& s) { return s.mailbox == mailbox && s.message.value("id", "") == id; });
      res.status = 204;
      return;
    }
    if (m == "PATCH" && body.is_object()) {
      msg.update(body);
      return send_json(res, 200, msg);
    }
  }
  const std::string action = seg.size() >= 3 ? seg[2] : "";
  if (action == "move" && m == "POST") {
    const std::string dest = body.is_object() ? body.value("destinationId", "") : "";
    stored->folder = dest;
    msg["parentFolderId"] = dest;
    return send_json(res, 201, msg);
  }
  if (action == "forward" && m == "POST") {
    res.status = 202;
    return;
  }
  if ((action == "createReply" || action == "createReplyAll") && m == "POST") {
    json draft = msg;
    draft["id"] = "draft-" + std::to_string(next_id_++);
    draft["subject"] = "RE: " + msg.value("subject", "");
    draft["isDraft"] = true;
    draft["body"] = {{"contentType", "html"},
                     {"content", "<html><body><hr><div>" + msg["body"].value("content", "") + "</div></body></html>"}};
    json to = json::array({msg.value("from", json::object())});
    if (action == "createReplyAll")
      for (const auto& r : msg.value("toRecipients", json::array())) to.push_back(r);
    draft["toRecipients"] = to;
    messages_.push_back({mailbox, "drafts", draft});
    return send_json(res, 201, draft);
  }
  if (action == "attachments" && m == "GET") {
    auto& list = attachments_[msg.value("id", "")];
    if (seg.size() == 3) {
      json value = json::array();
      for (auto a : list) {
        a.erase("contentBytes");
        value.push_back(a);
      }
      return send_json(res, 200, {{"value", value}});
    }
    for (const auto& a : list)
      if (a.value("id", "") == seg[3]) return send_json(res, 200, a);
    return graph_error(res, 404, "ErrorItemNotFound", "The attachment was not found.");
  }
  graph_error(res, 400, "BadRequest", "Unsupported request");
}

// Delta listings hand out every message of the folder page by page; the last
// page carries a delta link that later returns only messages added since.
// Plain listings are newest first and page with $skip.
void FakeGraphServer::list_page(const httplib::Request& req, httplib::Response& res, const std::string& mailbox,
                                const std::string& folder, bool delta) {
  const auto query = query_pairs(req.target);
  auto all = folder_messages(mailbox, folder);
  const std::string prefix = base_url() + "/" + (mailbox == "me" ? "me" : "users/" + mailbox) + "/mailFolders/" +
                             folder + (delta ? "/messages/delta" : "/messages");
  std::size_t start = 0;
  std::size_t size = 10;
  if (has_query(query, "$top")) size = std::stoul(query_value(query, "$top"));
  const std::string select = query_value(query, "$select");
  if (const std::string filter = query_value(query, "$filter"); !filter.empty())
    std::erase_if(all, [&](const Stored* m) { return !passes_date_filter(m->message, filter); });
  if (delta) {
    if (has_query(query, "$deltatoken")) start = std::stoul(query_value(query, "$deltatoken"));
    if (has_query(query, "$skiptoken")) {
      auto token = query_value(query, "$skiptoken");
      auto dot = token.find('.');
      start = std::stoul(token.substr(0, dot));
      size = std::stoul(token.substr(dot + 1));
    }
  } else {
    std::stable_sort(all.begin(), all.end(), [](const Stored* a, const Stored* b) {
      return a->message.value("receivedDateTime", "") > b->message.value("receivedDateTime", "");
    });
    if (has_query(query, "$skip")) start = std::stoul(query_value(query, "$skip"));
  }
  json value = json::array();
  for (std::size_t i = start; i < all.size() && i < start + size; ++i)
    value.push_back(selected(all[i]->message, select));
  json page = {{"@odata.context", base_url() + "/$metadata#Collection(message)"}, {"value", value}};
  const std::size_t end = std::min(all.size(), start + size);
  if (end < all.size()) {
    page["@odata.nextLink"] =
        delta ? prefix + "?$skiptoken=" + std::to_string(end) + "." + std::to_string(size)
              : prefix + "?$select=" + select + "&$top=" + std::to_string(size) + "&$skip=" + std::to_string(end);
  } else if (delta) {
    page["@odata.deltaLink"] = prefix + "?$deltatoken=" + std::to_string(all.size());
  }
  send_json(res, 200, page);
}

// The mailbox-wide listing with a Message-ID or conversation filter.
void FakeGraphServer::list_filtered(const httplib::Request& req, httplib::Response& res, const std::string& mailbox) {
  const auto query = query_pairs(req.target);
  const std::string filter = query_value(query, "$filter");
  const std::string select = query_value(query, "$select");
  std::size_t size = has_query(query, "$top") ? std::stoul(query_value(query, "$top")) : 10;
  std::size_t start = has_query(query, "$skip") ? std::stoul(query_value(query, "$skip")) : 0;
  std::optional<std::string> want_mid = eq_literal(filter, "internetMessageId");
  std::optional<std::string> want_conv = eq_literal(filter, "conversationId");
  if (!filter.empty() && !want_mid && !want_conv) return graph_error(res, 400, "BadRequest", "Invalid filter clause");
  std::vector<const Stored*> hits;
  for (const auto& m : messages_) {
    if (m.mailbox != mailbox) continue;
    if (want_mid && m.message.value("internetMessageId", "") != *want_mid) continue;
    if (want_conv && m.message.value("conversationId", "") != *want_conv) continue;
    hits.push_back(&m);
  }
  json value = json::array();
  for (std::size_t i = start; i < hits.size() && i < start + size; ++i)
    value.push_back(selected(hits[i]->message, select));
  json page = {{"value", value}};
  if (start + size < hits.size()) {
    std::string target = req.target.substr(0, req.target.find("&$skip="));
    page["@odata.nextLink"] = http_.base_url() + target + "&$skip=" + std::to_string(start + size);
  }
  send_json(res, 200, page);
}

}  // namespace parvix::testing
