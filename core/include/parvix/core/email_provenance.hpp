#pragma once
// Where a stored mail came from and which direction it is shown with. Mails
// logged by a CRM connector get their direction decided again from the sender's
// domain and from the Gong subject tags. Pure functions; only
// gong_tag_direction_first_enabled reads the environment.
#include <optional>
#include <string>
#include <string_view>

namespace parvix::core::email_provenance {

enum class EmailProvenance {
  Personal,       // neither a connector copy nor tagged to a project
  ConnectorCopy,  // logged by a CRM connector
  ProjectTagged,  // not a connector copy, tagged to at least one project
};

inline constexpr std::string_view kIncoming = "incoming";
inline constexpr std::string_view kOutgoing = "outgoing";
inline constexpr std::string_view kGongTagDirectionFirstEnv = "PARVIX_GONG_TAG_DIRECTION_FIRST";

// "outgoing" when the A-Z lower-cased subject contains "[gong out]", else
// "incoming" when it contains "[gong in]", else none.
std::optional<std::string> gong_tag_direction(std::string_view subject);

// "hubspot", "pipedrive" or "salesforce" after trimming and A-Z lower-casing.
bool is_connector_source_kind(std::string_view source_kind);

// The sender's domain against the counterparty domain when both can decide
// (same domain or a sub-domain of it is "incoming", anything else "outgoing"),
// otherwise the Gong tag of the subject.
std::optional<std::string> resolve_connector_direction(std::optional<std::string_view> subject,
                                                       std::optional<std::string_view> sender_address,
                                                       std::optional<std::string_view> counterparty_domain);

// The direction shown for a mail: connector copies get their direction decided
// again (the Gong tag first when `gong_first`), other mails keep the stored one.
// Callers pass "" for an absent source kind or stored direction.
std::string effective_message_direction_with(std::string_view source_kind, std::optional<std::string_view> subject,
                                             std::optional<std::string_view> sender_address,
                                             std::string_view stored_direction, std::string_view counterparty_domain,
                                             bool gong_first);

// PARVIX_GONG_TAG_DIRECTION_FIRST is "1", "true", "yes" or "on" (trimmed, A-Z
// lower-cased). Read at every call.
bool gong_tag_direction_first_enabled();

EmailProvenance classify(std::string_view source_kind, bool tagged_to_project);

}  // namespace parvix::core::email_provenance
