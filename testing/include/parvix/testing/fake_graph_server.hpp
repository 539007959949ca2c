#pragma once
// A fake Microsoft Graph v1.0 mail API on 127.0.0.1: mail folders with delta
// and plain listings (paged by $top, next and delta links), message reads,
// attachments, reply drafts, moves, deletes, forwards, categories, calendar
// events and the Message-ID and conversation filters. A wrong bearer token
// gets 401; scripted answers stand in for throttling, server errors and
// malformed pages.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "parvix/testing/fake_api.hpp"
#include "parvix/testing/fake_http_server.hpp"

namespace parvix::testing {

struct GraphMessageSpec {
  std::string id;
  std::string subject = "Hello";
  std::string from = "alice@example.com";
  std::vector<std::string> to{"me@example.com"};
  std::string received = "2026-01-01T10:00:00Z";
  std::string conversation_id;      // defaults to "conv-" + id
  std::string internet_message_id;  // defaults to "<" + id + "@example.com>"
  std::string body_html = "<html><body><p>Hello</p></body></html>";
  bool has_attachments = false;
};

class FakeGraphServer {
 public:
  explicit FakeGraphServer(std::string access_token = "graph-token");
  std::string base_url() const;  // http://127.0.0.1:<port>/v1.0
  const std::string& access_token() const { return token_; }
  FakeHttpServer& http() { return http_; }
  std::vector<RecordedRequest> requests() const { return http_.requests(); }
  ScriptedAnswers& script() { return script_; }

  static nlohmann::json message_json(const GraphMessageSpec& spec);
  // Adds a message (an object with "id") to a folder ("inbox", "sentitems" or an id) of a mailbox ("me" or an address).
  void add_message(const std::string& folder, nlohmann::json message, const std::string& mailbox = "me");
  void add_folder(const std::string& id, const std::string& display_name, const std::string& parent = "root");
  // An attachment object with "id", "name", … and "contentBytes" (left out of listings).
  void add_attachment(const std::string& message_id, nlohmann::json attachment);

  std::optional<nlohmann::json> message(const std::string& id) const;
  std::vector<nlohmann::json> events() const;
  // The message ids the delta listing has handed out, in order.
  std::size_t message_count(const std::string& folder, const std::string& mailbox = "me") const;

 private:
  struct Stored {
    std::string mailbox;
    std::string folder;
    nlohmann::json message;
  };
  void handle(const httplib::Request& req, httplib::Response& res);
  void route(const httplib::Request& req, httplib::Response& res, std::vector<std::string> seg);
  void list_page(const httplib::Request& req, httplib::Response& res, const std::string& mailbox,
                 const std::string& folder, bool delta);
  void list_filtered(const httplib::Request& req, httplib::Response& res, const std::string& mailbox);
  std::vector<const Stored*> folder_messages(const std::string& mailbox, const std::string& folder) const;
  Stored* find(const std::string& mailbox, const std::string& id);

  std::string token_;
  FakeHttpServer http_;
  ScriptedAnswers script_;
  mutable std::mutex mu_;
  std::vector<Stored> messages_;
  std::map<std::string, nlohmann::json> folders_;
  std::map<std::string, std::vector<nlohmann::json>> attachments_;
  std::vector<nlohmann::json> events_;
  int next_id_ = 1;
};

}  // namespace parvix::testing
