// Gmail messages into raw mail.
#include <spdlog/spdlog.h>

#include "parvix/core/unicode.hpp"
#include "parvix/docs/html_text.hpp"
#include "parvix/pipelines/ingestion/gmail.hpp"
#include "parvix/pipelines/ingestion/graph.hpp"

namespace parvix::pipelines::ingestion::gmail {

namespace {

using connectors::gmail::MessageHeader;

const std::string* header(const GmailMessage& message, std::string_view name) {
  if (!message.payload) return nullptr;
  for (const MessageHeader& h : message.payload->headers)
    if (core::unicode::ascii_iequals(h.name, name)) return &h.value;
  return nullptr;
}

std::optional<std::string> decoded(const MessagePart& part) {
  if (!part.body) return std::nullopt;
  return part.body->decoded_data();
}

std::string_view strip_quotes(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return s;
}

bool is_calendar_type(std::string_view mime) {
  auto cut = mime.substr(0, mime.find(';'));
  return core::unicode::ascii_iequals(core::unicode::trim(cut), "text/calendar");
}

}  // namespace

std::string html_part_to_text(std::string_view html) {
  auto converted = docs::html_to_text(html, 100);
  std::string text = converted ? std::move(*converted) : std::string(html);
  return std::string(core::unicode::trim(graph::decode_html_entities(text)));
}

std::optional<std::string> extract_body_text(const GmailMessage& message) {
  std::optional<std::string> candidate;
  if (message.payload) {
    const MessagePart& payload = *message.payload;
    if (const auto* plain = payload.find_part_by_mime("text/plain")) {
      candidate = decoded(*plain);
    } else if (const auto* html = payload.find_part_by_mime("text/html")) {
      if (auto text = decoded(*html)) candidate = html_part_to_text(*text);
    } else {
      candidate = decoded(payload);
    }
  }
  if (!candidate) candidate = message.snippet;
  if (!candidate || core::unicode::trim(*candidate).empty())
    spdlog::debug("Gmail ingestion produced empty body text message_id={} has_snippet={}", message.id,
                  message.snippet.has_value());
  return candidate;
}

Recipient parse_email_address(std::string_view value) {
  const std::string_view text = core::unicode::trim(value);
  const auto lt = text.rfind('<');
  const auto gt = text.rfind('>');
  if (lt != std::string_view::npos && gt != std::string_view::npos && gt > lt) {
    Recipient r;
    r.email = core::unicode::to_lower(core::unicode::trim(text.substr(lt + 1, gt - lt - 1)));
    if (lt > 0) r.name = std::string(strip_quotes(core::unicode::trim(text.substr(0, lt))));
    return r;
  }
  // No bracket pair in order (including a ">" before the last "<"): the whole value is the address.
  return Recipient{std::nullopt, core::unicode::to_lower(text)};
}

std::vector<Recipient> parse_email_addresses(std::string_view value) {
  std::vector<Recipient> out;
  std::string piece;
  bool in_quotes = false;
  bool in_brackets = false;
  auto take = [&] {
    if (!core::unicode::trim(piece).empty()) out.push_back(parse_email_address(piece));
    piece.clear();
    in_quotes = false;
    in_brackets = false;
  };
  for (char c : value) {
    if (c == '"') in_quotes = !in_quotes;
    else if (c == '<') in_brackets = true;
    else if (c == '>') in_brackets = false;
    else if (c == ',' && !in_quotes && !in_brackets) {
      take();
      continue;
    }
    piece += c;
  }
  take();
  return out;
}

void collect_attachments(const MessagePart& part, std::vector<AttachmentRaw>& out) {
  if (part.filename && !part.filename->empty() && part.body && part.body->attachment_id)
    out.push_back(AttachmentRaw{*part.body->attachment_id, *part.filename, part.mime_type, part.body->size});
  for (const auto& child : part.parts) collect_attachments(child, out);
}

bool part_contains_calendar(const MessagePart& part) {
  if (part.mime_type && is_calendar_type(*part.mime_type)) return true;
  for (const auto& child : part.parts)
    if (part_contains_calendar(child)) return true;
  return false;
}

PipelineResult<EmailRaw> normalize_gmail_message(GmailMessage message, std::string_view folder, std::string_view source) {
  EmailRaw raw;
  raw.source_kind = MailSourceKind::Gmail;
  raw.source = std::string(source);
  raw.body_text = extract_body_text(message);
  if (const auto* v = header(message, "Message-ID")) raw.internet_message_id = *v;
  if (const auto* v = header(message, "Subject")) raw.subject = *v;
  if (const auto* v = header(message, "From")) raw.from = parse_email_address(*v);
  if (const auto* v = header(message, "To")) raw.to = parse_email_addresses(*v);
  if (const auto* v = header(message, "Cc")) raw.cc = parse_email_addresses(*v);
  raw.received_at = message.internal_date_unix();
  raw.sent_at = raw.received_at;
  if (message.payload) collect_attachments(*message.payload, raw.attachments);
  raw.has_attachments = !raw.attachments.empty();
  auto has_label = [&](std::string_view label) {
    return std::find(message.label_ids.begin(), message.label_ids.end(), label) != message.label_ids.end();
  };
  raw.is_read = !has_label("UNREAD");
  bool calendar = false;
  for (const auto& a : raw.attachments)
    if (core::unicode::to_lower(a.filename).ends_with(".ics") || (a.mime_type && core::unicode::ascii_iequals(*a.mime_type, "text/calendar")))
      calendar = true;
  raw.is_calendar_invite = calendar || (message.payload && part_contains_calendar(*message.payload));
  const bool sent_folder = folder == "sent" || folder == "SENT" || folder == "sentitems";
  raw.direction = has_label("SENT") || sent_folder ? MailDirection::Outgoing : MailDirection::Incoming;
  raw.source_message_id = std::move(message.id);
  raw.thread_id = std::move(message.thread_id);
  return raw;
}

std::vector<std::string> labels_for_folder(std::string_view folder) {
  if (folder == "inbox" || folder == "INBOX") return {"INBOX"};
  if (folder == "sent" || folder == "SENT" || folder == "sentitems") return {"SENT"};
  if (folder == "drafts" || folder == "DRAFTS") return {"DRAFT"};
  if (folder == "trash" || folder == "TRASH") return {"TRASH"};
  if (folder == "spam" || folder == "SPAM") return {"SPAM"};
  return {};
}

}  // namespace parvix::pipelines::ingestion::gmail
