#pragma once
// A fake Gmail API v1 on 127.0.0.1: message lists with labels, page tokens and
// the rfc822msgid: query, message reads in full, metadata and minimal form,
// threads, attachments, trash, modify, send and drafts. A wrong bearer token
// gets 401; scripted answers stand in for throttling, server errors and
// malformed bodies.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "parvix/testing/fake_api.hpp"
#include "parvix/testing/fake_http_server.hpp"

namespace parvix::testing {

struct GmailAttachmentSpec {
  std::string id;
  std::string filename;
  std::string mime_type = "application/octet-stream";
  std::string bytes;
};

struct GmailMessageSpec {
  std::string id;
  std::string thread_id;  // defaults to "thread-" + id
  std::vector<std::string> labels{"INBOX", "UNREAD"};
  std::vector<std::pair<std::string, std::string>> headers{
      {"From", "Alice <alice@example.com>"}, {"To", "me@example.com"}, {"Subject", "Hello"}};
  std::optional<std::string> text_plain = "Hello";
  std::optional<std::string> text_html = "<p>Hello</p>";
  std::vector<GmailAttachmentSpec> attachments;
  std::int64_t internal_date_ms = 1'767'261'600'000;  // 2026-01-01T10:00:00Z
};

// One message the fake received through send or drafts, its raw text decoded.
struct GmailReceivedMessage {
  std::string id;
  std::optional<std::string> thread_id;
  std::string raw;  // the RFC 822 text
};

class FakeGmailServer {
 public:
  explicit FakeGmailServer(std::string access_token = "gmail-token");
  std::string base_url() const;  // http://127.0.0.1:<port>/gmail/v1
  const std::string& access_token() const { return token_; }
  FakeHttpServer& http() { return http_; }
  std::vector<RecordedRequest> requests() const { return http_.requests(); }
  ScriptedAnswers& script() { return script_; }

  // The message in the API's "full" form: multipart/mixed over a
  // multipart/alternative of the text parts, then the attachments.
  static nlohmann::json message_json(const GmailMessageSpec& spec);
  void add_message(const GmailMessageSpec& spec);
  // Adds a message given in its full JSON form; `attachments` maps attachment ids to their bytes.
  void add_message_json(nlohmann::json message, std::map<std::string, std::string> attachments = {});

  std::optional<nlohmann::json> message(const std::string& id) const;
  std::vector<GmailReceivedMessage> sent() const;
  std::vector<GmailReceivedMessage> drafts() const;

 private:
  void handle(const httplib::Request& req, httplib::Response& res);
  nlohmann::json* find(const std::string& id);

  std::string token_;
  FakeHttpServer http_;
  ScriptedAnswers script_;
  mutable std::mutex mu_;
  std::vector<nlohmann::json> messages_;
  std::map<std::string, std::string> attachment_bytes_;
  std::vector<GmailReceivedMessage> sent_;
  std::vector<GmailReceivedMessage> drafts_;
  int next_id_ = 1;
};

}  // namespace parvix::testing
