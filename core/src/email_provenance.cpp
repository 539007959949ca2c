#include "parvix/core/email_provenance.hpp"

#include "parvix/core/env.hpp"
#include "parvix/core/unicode.hpp"

namespace parvix::core::email_provenance {

std::optional<std::string> gong_tag_direction(std::string_view subject) {
  const std::string lowered = unicode::ascii_lower(subject);
  if (lowered.find("[gong out]") != std::string::npos) return std::string(kOutgoing);
  if (lowered.find("[gong in]") != std::string::npos) return std::string(kIncoming);
  return std::nullopt;
}

bool is_connector_source_kind(std::string_view source_kind) {
  const std::string kind = unicode::ascii_lower(unicode::trim(source_kind));
  return kind == "hubspot" || kind == "pipedrive" || kind == "salesforce";
}

std::optional<std::string> resolve_connector_direction(std::optional<std::string_view> subject,
                                                       std::optional<std::string_view> sender_address,
                                                       std::optional<std::string_view> counterparty_domain) {
  if (sender_address && counterparty_domain) {
    const std::string wanted = unicode::ascii_lower(unicode::trim(*counterparty_domain));
    std::string_view domain = *sender_address;
    if (auto at = domain.rfind('@'); at != std::string_view::npos) domain.remove_prefix(at + 1);
    domain = unicode::trim(domain);
    while (domain.ends_with('>')) domain.remove_suffix(1);
    if (!domain.empty() && domain.find('.') != std::string_view::npos && !wanted.empty()) {
      const std::string sender = unicode::ascii_lower(domain);
      const bool same = sender == wanted || (sender.size() > wanted.size() && sender.ends_with(wanted) &&
                                             sender[sender.size() - wanted.size() - 1] == '.');
      return std::string(same ? kIncoming : kOutgoing);
    }
  }
  if (subject) return gong_tag_direction(*subject);
  return std::nullopt;
}

std::string effective_message_direction_with(std::string_view source_kind, std::optional<std::string_view> subject,
                                             std::optional<std::string_view> sender_address,
                                             std::string_view stored_direction, std::string_view counterparty_domain,
                                             bool gong_first) {
  if (is_connector_source_kind(source_kind)) {
    std::optional<std::string> direction;
    if (gong_first && subject) direction = gong_tag_direction(*subject);
    if (!direction) direction = resolve_connector_direction(subject, sender_address, counterparty_domain);
    if (direction) return *direction;
  }
  return std::string(stored_direction);
}

bool gong_tag_direction_first_enabled() {
  const auto value = env::read_normalized(kGongTagDirectionFirstEnv);
  if (!value) return false;
  return *value == "1" || *value == "true" || *value == "yes" || *value == "on";
}

EmailProvenance classify(std::string_view source_kind, bool tagged_to_project) {
  if (is_connector_source_kind(source_kind)) return EmailProvenance::ConnectorCopy;
  return tagged_to_project ? EmailProvenance::ProjectTagged : EmailProvenance::Personal;
}

}  // namespace parvix::core::email_provenance
