#pragma once
// Deny lists of mail that is not a person writing about business: automated or
// role senders, bulk-mail sending domains and opt-out messages.
#include <optional>
#include <string>
#include <string_view>

namespace parvix::pipelines::denylists {

// A system or role sender ("noreply", "info", "sales+eu", …); the domain plays no part.
bool is_system_sender_email(std::string_view email);
// The domain is, or lies below, one of the built-in bulk-mail sending domains.
bool is_marketing_infra_domain(std::string_view domain);
// The subject or the body reads as an opt-out or notification-settings message.
bool is_optout_message(const std::optional<std::string>& subject, const std::optional<std::string>& body);

}  // namespace parvix::pipelines::denylists
