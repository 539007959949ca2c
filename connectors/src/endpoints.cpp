// Service base URLs: defaults and their environment overrides.
#include "parvix/connectors/endpoints.hpp"

#include "parvix/core/env.hpp"
#include "parvix/core/platform_token.hpp"
#include "parvix/core/unicode.hpp"

namespace parvix::connectors::endpoints {

namespace {
std::string from_env(std::string_view name, std::string_view fallback) {
  auto v = core::env::read(name);
  std::string_view s = v ? core::unicode::trim(*v) : std::string_view();
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s.empty() ? fallback : s);
}
}  // namespace

std::string graph_base_url() { return from_env(kGraphBaseUrlEnv, kGraphBaseUrl); }
std::string gmail_base_url() { return from_env(kGmailBaseUrlEnv, kGmailBaseUrl); }
std::string google_calendar_base_url() { return from_env(kGoogleCalendarBaseUrlEnv, kGoogleCalendarBaseUrl); }
std::string google_oauth_base_url() { return from_env(kGoogleOAuthBaseUrlEnv, kGoogleOAuthBaseUrl); }
std::string microsoft_login_base_url() { return from_env(kMicrosoftLoginBaseUrlEnv, kMicrosoftLoginBaseUrl); }

bool accepts_credentials(std::string_view base_url) { return core::platform_token::origin_accepts_bearer(base_url); }

}  // namespace parvix::connectors::endpoints
