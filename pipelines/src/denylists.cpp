// Built-in deny lists of senders, sending domains and opt-out phrases.
#include "parvix/pipelines/denylists.hpp"

#include <algorithm>
#include <array>

#include "parvix/core/unicode.hpp"

namespace parvix::pipelines::denylists {

namespace {

namespace uni = core::unicode;

constexpr std::array<std::string_view, 14> kRoleNames{
    "info",    "team",    "help",    "sales",   "admin",    "hello",    "office",
    "support", "contact", "billing", "service", "accounts", "feedback", "marketing",
};

constexpr std::array<std::string_view, 15> kSystemTokens{
    "noreply",      "donotreply", "mailerdaemon", "postmaster", "unsub",
    "unsubscribe",  "nsub",       "bounce",       "newsletter", "alerts",
    "alert",        "notifications", "notification", "digest",  "customernotification",
};

constexpr std::array<std::string_view, 20> kBulkMailDomains{
    "convertkit-mail.com", "convertkit.com",   "list-manage.com",   "mcsv.net",
    "mailchimp.com",       "sendgrid.net",     "sendgrid.com",      "sparkpostmail.com",
    "sparkpost.com",       "mailgun.net",      "mailgun.org",       "mandrillapp.com",
    "mandrill.com",        "constantcontact.com", "intercom-mail.com", "intercom.io",
    "mailerlite.com",      "campaign-archive.com", "sendinblue.com", "brevo.com",
};

constexpr std::array<std::string_view, 10> kOptOutPhrases{
    "unsubscribe",   "opt out",        "opt-out",        "manage preferences", "notification settings",
    "remove me",     "stop sending",   "stop receiving", "do not contact",     "take me off",
};

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool holds_phrase(const std::optional<std::string>& text) {
  if (!text) return false;
  const std::string lower = uni::to_lower(*text);
  return std::any_of(kOptOutPhrases.begin(), kOptOutPhrases.end(),
                     [&](std::string_view p) { return lower.find(p) != std::string::npos; });
}

}  // namespace

bool is_system_sender_email(std::string_view email) {
  const std::string address = uni::to_lower(uni::trim(email));
  if (address.empty()) return false;
  std::string_view local = address;
  if (auto at = local.find('@'); at != std::string_view::npos) local = local.substr(0, at);
  local = uni::trim(local);
  if (local.empty()) return false;
  if (auto plus = local.find('+'); plus != std::string_view::npos) local = local.substr(0, plus);
  std::string compact;
  for (char c : local)
    if (is_ascii_alnum(c)) compact += c;
  if (compact.empty()) return false;
  if (std::find(kRoleNames.begin(), kRoleNames.end(), compact) != kRoleNames.end()) return true;
  return std::any_of(kSystemTokens.begin(), kSystemTokens.end(),
                     [&](std::string_view t) { return compact.find(t) != std::string::npos; });
}

bool is_marketing_infra_domain(std::string_view domain) {
  const std::string d = uni::to_lower(uni::trim(domain));
  if (d.empty()) return false;
  return std::any_of(kBulkMailDomains.begin(), kBulkMailDomains.end(), [&](std::string_view entry) {
    if (d == entry) return true;
    return d.size() > entry.size() && d.ends_with(entry) && d[d.size() - entry.size() - 1] == '.';
  });
}

bool is_optout_message(const std::optional<std::string>& subject, const std::optional<std::string>& body) {
  return holds_phrase(subject) || holds_phrase(body);
}

}  // namespace parvix::pipelines::denylists
