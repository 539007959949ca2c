// The fake OAuth device authorisation server.
#include "parvix/testing/fake_oauth_server.hpp"

#include <nlohmann/json.hpp>

namespace parvix::testing {

namespace {

using nlohmann::json;

void error(httplib::Response& res, int status, const std::string& code, const std::string& description) {
  res.status = status;
  res.set_content(json{{"error", code}, {"error_description", description}}.dump(), "application/json");
}

}  // namespace

FakeOAuthServer::FakeOAuthServer() {
  http_.server().Post(".*", [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); });
  http_.start();
}

void FakeOAuthServer::push_polls(std::initializer_list<DevicePoll> polls) {
  std::lock_guard lock(mu_);
  polls_.insert(polls_.end(), polls);
}

void FakeOAuthServer::revoke_refresh_tokens() {
  std::lock_guard lock(mu_);
  refresh_tokens_.clear();
}

void FakeOAuthServer::add_refresh_token(const std::string& token) {
  std::lock_guard lock(mu_);
  refresh_tokens_.push_back(token);
}

std::vector<std::pair<std::string, std::string>> FakeOAuthServer::form(const RecordedRequest& request) {
  return query_pairs("?" + request.body);
}

void FakeOAuthServer::tokens(httplib::Response& res, bool microsoft) {
  ++issued_;
  json body = {{"access_token", "access-" + std::to_string(issued_)}, {"token_type", "Bearer"}, {"expires_in", 3599}};
  if (issue_refresh_) {
    const std::string refresh = "refresh-" + std::to_string(issued_);
    refresh_tokens_.push_back(refresh);
    body["refresh_token"] = refresh;
  }
  if (issue_id_token_) body["id_token"] = "id-token-" + std::to_string(issued_);
  if (!microsoft) body["scope"] = "https://www.googleapis.com/auth/gmail.readonly";
  res.status = 200;
  res.set_content(body.dump(), "application/json");
}

void FakeOAuthServer::handle(const httplib::Request& req, httplib::Response& res) {
  if (script_.answer(req, res)) return;
  const bool microsoft = req.path.starts_with("/common/");
  const auto form_pairs = query_pairs("?" + req.body);
  if (!req.get_header_value("Authorization").empty())
    return error(res, 400, "invalid_request", "unexpected Authorization header");
  if (query_value(form_pairs, "client_id").empty()) return error(res, 400, "invalid_client", "client_id is missing");
  std::lock_guard lock(mu_);

  if (req.path == "/device/code" || req.path == "/common/oauth2/v2.0/devicecode") {
    json body = {{"device_code", device_code()}, {"user_code", user_code()}, {"expires_in", 900}, {"interval", 5}};
    if (microsoft) {
      body["verification_uri"] = "https://microsoft.com/devicelogin";
      body["message"] =
          "To sign in, use a web browser to open the page https://microsoft.com/devicelogin and enter the code " +
          user_code() + " to authenticate.";
    } else {
      body["verification_url"] = "https://www.google.com/device";
    }
    res.set_content(body.dump(), "application/json");
    return;
  }
  if (req.path != "/token" && req.path != "/common/oauth2/v2.0/token")
    return error(res, 404, "not_found", "no such endpoint");

  const std::string grant = query_value(form_pairs, "grant_type");
  if (grant == "refresh_token") {
    const std::string token = query_value(form_pairs, "refresh_token");
    if (std::find(refresh_tokens_.begin(), refresh_tokens_.end(), token) == refresh_tokens_.end())
      return error(res, 400, "invalid_grant", "Token has been expired or revoked.");
    return tokens(res, microsoft);
  }
  if (grant != "urn:ietf:params:oauth:grant-type:device_code") return error(res, 400, "unsupported_grant_type", grant);
  if (query_value(form_pairs, "device_code") != device_code())
    return error(res, 400, "invalid_grant", "Malformed device code.");
  DevicePoll next = DevicePoll::Success;
  if (!polls_.empty()) {
    next = polls_.front();
    polls_.pop_front();
  }
  switch (next) {
    case DevicePoll::Pending:
      return microsoft ? error(res, 400, "authorization_pending",
                               "AADSTS70016: OAuth 2.0 device flow error. Authorization is pending.")
                       : error(res, 428, "authorization_pending", "Precondition Required");
    case DevicePoll::SlowDown:
      return microsoft ? error(res, 400, "slow_down", "AADSTS70019: polling too fast")
                       : error(res, 403, "slow_down", "Forbidden");
    case DevicePoll::Expired:
      return error(res, 400, "expired_token",
                   microsoft ? "AADSTS70020: The provided value for the input parameter 'device_code' is not valid. "
                               "This device code has expired."
                             : "The device code has expired.");
    case DevicePoll::Denied:
      return error(res, microsoft ? 400 : 403, "access_denied", "The user denied the request.");
    case DevicePoll::Success:
      return tokens(res, microsoft);
  }
}

}  // namespace parvix::testing
