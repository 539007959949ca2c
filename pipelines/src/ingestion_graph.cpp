// Microsoft Graph messages into raw mail.
#include "parvix/pipelines/ingestion/graph.hpp"

#include <spdlog/spdlog.h>

#include "parvix/core/regex.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/docs/html_text.hpp"

namespace parvix::pipelines::ingestion::graph {

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
}

Recipient to_recipient(const connectors::graph::EmailAddressInner& inner) {
  std::string address = inner.address ? *inner.address : std::string("unknown");
  return Recipient{inner.name, core::unicode::to_lower(core::unicode::trim(address))};
}

// Tags stripped by pattern, for HTML the converter could not read.
std::string strip_tags(std::string_view html) {
  static const core::Regex style = core::Regex::fixed(R"((?is)<style.*?>.*?</style>)");
  static const core::Regex script = core::Regex::fixed(R"((?is)<script.*?>.*?</script>)");
  static const core::Regex head = core::Regex::fixed(R"((?is)<head.*?>.*?</head>)");
  static const core::Regex tag = core::Regex::fixed(R"(<[^>]+>)");
  std::string text = style.replace_all_literal(html, " ");
  text = script.replace_all_literal(text, " ");
  text = head.replace_all_literal(text, " ");
  return tag.replace_all_literal(text, " ");
}

std::optional<std::string> non_blank(std::string text) {
  std::string trimmed(core::unicode::trim(text));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

}  // namespace

std::string decode_html_entities(std::string_view text) {
  std::string out(text);
  replace_all(out, "&nbsp;", " ");
  replace_all(out, "&amp;", "&");
  replace_all(out, "&lt;", "<");
  replace_all(out, "&gt;", ">");
  replace_all(out, "&quot;", "\"");
  replace_all(out, "&#39;", "'");
  return out;
}

std::optional<std::string> decode_graph_body_text(const GraphMessage& message) {
  if (message.body) {
    const std::string_view content = core::unicode::trim(message.body->content);
    if (!content.empty()) {
      std::string text;
      if (core::unicode::ascii_iequals(message.body->content_type, "html")) {
        auto converted = docs::html_to_text(content, 100);
        text = converted ? std::move(*converted) : strip_tags(content);
      } else {
        text = std::string(content);
      }
      if (auto out = non_blank(decode_html_entities(text))) return out;
    }
  }
  if (message.body_preview)
    if (auto out = non_blank(decode_html_entities(*message.body_preview))) return out;
  spdlog::debug("Office 365 ingestion produced empty body text message_id={} has_body={} has_body_preview={}",
                message.id, message.body.has_value(), message.body_preview.has_value());
  return std::nullopt;
}

EmailRaw graph_message_to_email_raw(GraphMessage message, MailDirection direction, std::string_view source) {
  EmailRaw raw;
  raw.source_kind = MailSourceKind::Graph;
  raw.source = std::string(source);
  raw.body_text = decode_graph_body_text(message);
  raw.source_message_id = std::move(message.id);
  raw.thread_id = std::move(message.conversation_id);
  raw.internet_message_id = std::move(message.internet_message_id);
  raw.direction = direction;
  if (message.received_date_time) raw.received_at = message.received_date_time->unix_seconds;
  if (message.sent_date_time) raw.sent_at = message.sent_date_time->unix_seconds;
  raw.subject = std::move(message.subject);
  if (message.from) raw.from = to_recipient(message.from->email_address);
  if (message.to_recipients)
    for (const auto& r : *message.to_recipients) raw.to.push_back(to_recipient(r.email_address));
  if (message.cc_recipients)
    for (const auto& r : *message.cc_recipients) raw.cc.push_back(to_recipient(r.email_address));
  raw.has_attachments = message.has_attachments.value_or(false);
  raw.is_read = message.is_read.value_or(false);
  raw.is_calendar_invite = (message.meeting_message_type && !message.meeting_message_type->empty()) ||
                           (message.odata_type && message.odata_type->find("eventMessage") != std::string::npos);
  return raw;
}

}  // namespace parvix::pipelines::ingestion::graph
