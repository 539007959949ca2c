#pragma once
// Base URLs of the mail, calendar and sign-in services. Each defaults to the
// real https origin and is a run-time setting: the clients take it in their
// options, and when a caller gives none the environment variable named here
// (read at the point of use, trailing "/" dropped) overrides the default.
#include <string>
#include <string_view>

namespace parvix::connectors::endpoints {

inline constexpr std::string_view kGraphBaseUrl = "https://graph.microsoft.com/v1.0";
inline constexpr std::string_view kGmailBaseUrl = "https://gmail.googleapis.com/gmail/v1";
inline constexpr std::string_view kGoogleCalendarBaseUrl = "https://www.googleapis.com/calendar/v3";
inline constexpr std::string_view kGoogleOAuthBaseUrl = "https://oauth2.googleapis.com";
inline constexpr std::string_view kMicrosoftLoginBaseUrl = "https://login.microsoftonline.com";

inline constexpr std::string_view kGraphBaseUrlEnv = "PARVIX_GRAPH_BASE_URL";
inline constexpr std::string_view kGmailBaseUrlEnv = "PARVIX_GMAIL_BASE_URL";
inline constexpr std::string_view kGoogleCalendarBaseUrlEnv = "PARVIX_GOOGLE_CALENDAR_BASE_URL";
inline constexpr std::string_view kGoogleOAuthBaseUrlEnv = "PARVIX_GOOGLE_OAUTH_BASE_URL";
inline constexpr std::string_view kMicrosoftLoginBaseUrlEnv = "PARVIX_MICROSOFT_LOGIN_BASE_URL";

std::string graph_base_url();
std::string gmail_base_url();
std::string google_calendar_base_url();
std::string google_oauth_base_url();
std::string microsoft_login_base_url();

// Whether an access token, secret or code may be sent to this base URL: https,
// or http on a loopback host.
bool accepts_credentials(std::string_view base_url);

}  // namespace parvix::connectors::endpoints
