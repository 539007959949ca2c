#pragma once
// The records of the Gmail API v1 answers (messages with their MIME part tree,
// attachments, list pages, threads, sign-in answers) and the small reads every
// consumer of Gmail mail needs.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "parvix/core/json.hpp"

namespace parvix::connectors::gmail {

struct MessageHeader {
  std::string name;
  std::string value;

  static constexpr std::string_view json_name = "MessageHeader";
  void read_json(core::json::ObjectReader& r);
};

struct MessagePartBody {
  std::optional<std::string> attachment_id;
  std::optional<std::int64_t> size;
  std::optional<std::string> data;  // base64url

  static constexpr std::string_view json_name = "MessagePartBody";
  void read_json(core::json::ObjectReader& r);
  // The body as text: base64url without padding, else with canonical padding;
  // invalid UTF-8 replaced by U+FFFD; none when it does not decode or is blank.
  std::optional<std::string> decoded_data() const;
};

// Part trees deeper than this do not read.
inline constexpr int kMaxPartDepth = 64;

struct MessagePart {
  std::optional<std::string> mime_type;
  std::vector<MessageHeader> headers;
  std::optional<MessagePartBody> body;
  std::vector<MessagePart> parts;
  std::optional<std::string> filename;

  static constexpr std::string_view json_name = "MessagePart";
  void read_json(core::json::ObjectReader& r);
  // The first part of exactly this MIME type, this part included, depth first.
  const MessagePart* find_part_by_mime(std::string_view mime_type) const;
};

struct GmailMessage {
  std::string id;
  std::optional<std::string> thread_id;
  std::vector<std::string> label_ids;
  std::optional<std::string> snippet;
  std::optional<std::int64_t> size_estimate;
  std::optional<std::string> internal_date;  // Unix milliseconds as decimal text
  std::optional<MessagePart> payload;

  static constexpr std::string_view json_name = "GmailMessage";
  void read_json(core::json::ObjectReader& r);
  // The first top-level header of this name, ASCII letters compared without case.
  const std::string* get_header(std::string_view name) const;
  // internalDate in whole seconds, truncated toward zero.
  std::optional<std::int64_t> internal_date_unix() const;
};

struct AttachmentResponse {
  std::optional<std::int64_t> size;
  std::optional<std::string> data;

  static constexpr std::string_view json_name = "AttachmentResponse";
  void read_json(core::json::ObjectReader& r);
  // base64url unpadded, base64url padded, then standard padded; empty data is empty bytes.
  std::optional<std::string> decoded_bytes() const;
};

struct MessageStub {
  std::string id;
  std::optional<std::string> thread_id;

  static constexpr std::string_view json_name = "MessageStub";
  void read_json(core::json::ObjectReader& r);
};

struct MessagesListResponse {
  std::vector<MessageStub> messages;
  std::optional<std::string> next_page_token;
  std::optional<std::int64_t> result_size_estimate;

  static constexpr std::string_view json_name = "MessagesListResponse";
  void read_json(core::json::ObjectReader& r);
};

struct GmailThread {
  std::string id;
  std::optional<std::string> history_id;
  std::vector<GmailMessage> messages;

  static constexpr std::string_view json_name = "GmailThread";
  void read_json(core::json::ObjectReader& r);
};

struct DraftResponse {
  std::string id;
  GmailMessage message;

  static constexpr std::string_view json_name = "DraftResponse";
  void read_json(core::json::ObjectReader& r);
};

// Device authorisation answer of Google's OAuth server.
struct DeviceCodeResponse {
  std::string device_code;
  std::string user_code;
  std::string verification_url;
  std::int64_t expires_in = 0;
  std::int64_t interval = 0;

  static constexpr std::string_view json_name = "DeviceCodeResponse";
  void read_json(core::json::ObjectReader& r);
};

struct TokenResponse {
  std::string access_token;
  std::string token_type;
  std::int64_t expires_in = 0;
  std::optional<std::string> refresh_token;
  std::optional<std::string> id_token;
  std::optional<std::string> scope;

  static constexpr std::string_view json_name = "TokenResponse";
  void read_json(core::json::ObjectReader& r);
};

}  // namespace parvix::connectors::gmail
