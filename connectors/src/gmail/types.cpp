// Readers and small reads of the Gmail records.
#include "parvix/connectors/gmail/types.hpp"

#include <charconv>

#include "parvix/core/base64.hpp"
#include "parvix/core/unicode.hpp"

namespace parvix::connectors::gmail {

namespace {

using core::base64::Alphabet;
using core::base64::Padding;

thread_local int part_depth = 0;

std::string to_valid_utf8(const std::string& bytes) {
  if (core::unicode::is_valid_utf8(bytes)) return bytes;
  std::string out;
  std::size_t pos = 0;
  while (pos < bytes.size()) core::unicode::append_utf8(out, core::unicode::decode_next(bytes, pos));
  return out;
}

std::optional<std::string> non_blank_text(std::optional<std::string> bytes) {
  if (!bytes) return std::nullopt;
  std::string text = to_valid_utf8(*bytes);
  if (core::unicode::trim(text).empty()) return std::nullopt;
  return text;
}

}  // namespace

void MessageHeader::read_json(core::json::ObjectReader& r) { r.required("name", name).required("value", value); }

void MessagePartBody::read_json(core::json::ObjectReader& r) {
  r.optional("attachmentId", attachment_id).optional("size", size).optional("data", data);
}

std::optional<std::string> MessagePartBody::decoded_data() const {
  if (!data) return std::nullopt;
  if (auto text = non_blank_text(core::base64::decode(*data, Alphabet::Url, Padding::None))) return text;
  return non_blank_text(core::base64::decode(*data, Alphabet::Url, Padding::Required));
}

void MessagePart::read_json(core::json::ObjectReader& r) {
  struct Depth {
    Depth() { ++part_depth; }
    ~Depth() { --part_depth; }
  } depth;
  if (part_depth > kMaxPartDepth) {
    r.set_error("MIME part tree nested too deeply");
    return;
  }
  r.optional("mimeType", mime_type)
      .defaulted("headers", headers)
      .optional("body", body)
      .defaulted("parts", parts)
      .optional("filename", filename);
}

const MessagePart* MessagePart::find_part_by_mime(std::string_view wanted) const {
  if (mime_type && *mime_type == wanted) return this;
  for (const auto& child : parts)
    if (const auto* hit = child.find_part_by_mime(wanted)) return hit;
  return nullptr;
}

void GmailMessage::read_json(core::json::ObjectReader& r) {
  r.required("id", id)
      .optional("threadId", thread_id)
      .defaulted("labelIds", label_ids)
      .optional("snippet", snippet)
      .optional("sizeEstimate", size_estimate)
      .optional("internalDate", internal_date)
      .optional("payload", payload);
}

const std::string* GmailMessage::get_header(std::string_view name) const {
  if (!payload) return nullptr;
  for (const auto& h : payload->headers)
    if (core::unicode::ascii_iequals(h.name, name)) return &h.value;
  return nullptr;
}

std::optional<std::int64_t> GmailMessage::internal_date_unix() const {
  if (!internal_date) return std::nullopt;
  std::string_view s = *internal_date;
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    if (s.starts_with('-') || s.starts_with('+')) return std::nullopt;
  }
  if (s.empty()) return std::nullopt;
  std::int64_t millis = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), millis);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return millis / 1000;
}

void AttachmentResponse::read_json(core::json::ObjectReader& r) { r.optional("size", size).optional("data", data); }

std::optional<std::string> AttachmentResponse::decoded_bytes() const {
  if (!data) return std::nullopt;
  if (auto b = core::base64::decode(*data, Alphabet::Url, Padding::None)) return b;
  if (auto b = core::base64::decode(*data, Alphabet::Url, Padding::Required)) return b;
  return core::base64::decode(*data, Alphabet::Standard, Padding::Required);
}

void MessageStub::read_json(core::json::ObjectReader& r) { r.required("id", id).optional("threadId", thread_id); }

void MessagesListResponse::read_json(core::json::ObjectReader& r) {
  r.defaulted("messages", messages)
      .optional("nextPageToken", next_page_token)
      .optional("resultSizeEstimate", result_size_estimate);
}

void GmailThread::read_json(core::json::ObjectReader& r) {
  r.required("id", id).optional("historyId", history_id).defaulted("messages", messages);
}

void DraftResponse::read_json(core::json::ObjectReader& r) { r.required("id", id).required("message", message); }

void DeviceCodeResponse::read_json(core::json::ObjectReader& r) {
  r.required("device_code", device_code)
      .required("user_code", user_code)
      .required("verification_url", verification_url)
      .required("expires_in", expires_in)
      .required("interval", interval);
}

void TokenResponse::read_json(core::json::ObjectReader& r) {
  r.required("access_token", access_token)
      .required("token_type", token_type)
      .required("expires_in", expires_in)
      .optional("refresh_token", refresh_token)
      .optional("id_token", id_token)
      .optional("scope", scope);
}

}  // namespace parvix::connectors::gmail
