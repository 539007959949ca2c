#pragma once
// A fake OAuth 2.0 device authorisation server on 127.0.0.1 that speaks both
// Google's endpoints ("/device/code", "/token") and the Microsoft identity
// platform's ("/common/oauth2/v2.0/devicecode", "/common/oauth2/v2.0/token").
// Device-code polls are answered from a script (pending, slow_down, expired,
// denied, then tokens); refresh grants succeed for refresh tokens it issued.
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "parvix/testing/fake_api.hpp"
#include "parvix/testing/fake_http_server.hpp"

namespace parvix::testing {

enum class DevicePoll { Pending, SlowDown, Expired, Denied, Success };

class FakeOAuthServer {
 public:
  FakeOAuthServer();
  // Google's OAuth origin, and the Microsoft login origin (the authority is "/common" below it).
  std::string base_url() const { return http_.base_url(); }
  FakeHttpServer& http() { return http_; }
  std::vector<RecordedRequest> requests() const { return http_.requests(); }
  ScriptedAnswers& script() { return script_; }

  // Answers for the next device-code polls, in order; when none is left a poll succeeds.
  void push_polls(std::initializer_list<DevicePoll> polls);
  // Whether token answers carry a refresh token (default yes) and an ID token (default no).
  void set_issue_refresh_token(bool on) { issue_refresh_ = on; }
  void set_issue_id_token(bool on) { issue_id_token_ = on; }
  // Forgets every refresh token it issued, so refreshing fails with invalid_grant.
  void revoke_refresh_tokens();
  void add_refresh_token(const std::string& token);

  std::string device_code() const { return "device-code-1"; }
  std::string user_code() const { return "ABCD-EFGH"; }
  // Form pairs of one recorded request, decoded, in the order sent.
  static std::vector<std::pair<std::string, std::string>> form(const RecordedRequest& request);

 private:
  void handle(const httplib::Request& req, httplib::Response& res);
  void tokens(httplib::Response& res, bool microsoft);

  FakeHttpServer http_;
  ScriptedAnswers script_;
  mutable std::mutex mu_;
  std::deque<DevicePoll> polls_;
  std::vector<std::string> refresh_tokens_;
  bool issue_refresh_ = true;
  bool issue_id_token_ = false;
  int issued_ = 0;
};

}  // namespace parvix::testing
