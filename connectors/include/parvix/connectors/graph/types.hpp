#pragma once
// The records in which the Microsoft Graph mail client hands over messages,
// listing pages, mail folders and attachments, read strictly from Graph's JSON.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "parvix/connectors/utc_instant.hpp"
#include "parvix/core/json.hpp"

namespace parvix::connectors::graph {

struct EmailAddressInner {
  std::optional<std::string> name;
  std::optional<std::string> address;

  static constexpr std::string_view json_name = "EmailAddressInner";
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const EmailAddressInner&) const = default;
};

struct EmailAddress {
  EmailAddressInner email_address;

  static constexpr std::string_view json_name = "EmailAddress";
  void read_json(core::json::ObjectReader& r);
  bool operator==(const EmailAddress&) const = default;
};

// Also written: the forward sends recipients in this form.
struct Recipient {
  EmailAddressInner email_address;

  static constexpr std::string_view json_name = "Recipient";
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const Recipient&) const = default;
};

struct MessageBody {
  std::string content_type;
  std::string content;

  static constexpr std::string_view json_name = "MessageBody";
  void read_json(core::json::ObjectReader& r);
  bool operator==(const MessageBody&) const = default;
};

struct GraphMessage {
  std::string id;
  std::optional<std::string> odata_type;  // "@odata.type"
  std::optional<std::string> internet_message_id;
  std::optional<std::string> subject;
  std::optional<std::string> body_preview;
  std::optional<std::string> conversation_id;
  std::optional<MessageBody> body;
  std::optional<EmailAddress> from;
  std::optional<std::vector<Recipient>> to_recipients;
  std::optional<std::vector<Recipient>> cc_recipients;
  std::optional<UtcInstant> received_date_time;
  std::optional<UtcInstant> sent_date_time;
  std::optional<bool> has_attachments;
  std::optional<bool> is_read;
  std::optional<std::string> parent_folder_id;
  std::optional<std::string> inference_classification;
  std::optional<std::string> meeting_message_type;

  static constexpr std::string_view json_name = "GraphMessage";
  void read_json(core::json::ObjectReader& r);
};

struct GraphMessagesPage {
  std::vector<GraphMessage> messages;
  std::optional<std::string> next_link;
  std::optional<std::string> delta_link;
  std::size_t skipped = 0;
};

struct GraphMailFolder {
  std::string id;
  std::string display_name;
  std::optional<std::string> parent_folder_id;

  static constexpr std::string_view json_name = "GraphMailFolder";
  void read_json(core::json::ObjectReader& r);
};

struct GraphAttachment {
  std::string id;
  std::string name;
  std::optional<std::string> content_type;
  std::optional<std::int64_t> size;
  std::optional<bool> is_inline;
  std::optional<std::string> content_bytes;  // standard Base64
  std::optional<std::string> odata_type;

  static constexpr std::string_view json_name = "GraphAttachment";
  void read_json(core::json::ObjectReader& r);
};

struct AttachmentsResponse {
  std::vector<GraphAttachment> value;

  static constexpr std::string_view json_name = "AttachmentsResponse";
  void read_json(core::json::ObjectReader& r);
};

// Device authorisation answer of the Microsoft identity platform.
struct DeviceCodeResponse {
  std::string device_code;
  std::string user_code;
  std::string verification_uri;
  std::int64_t expires_in = 0;
  std::int64_t interval = 0;
  std::string message;

  static constexpr std::string_view json_name = "DeviceCodeResponse";
  void read_json(core::json::ObjectReader& r);
};

struct TokenResponse {
  std::string access_token;
  std::string token_type;
  std::int64_t expires_in = 0;
  std::optional<std::string> refresh_token;
  std::optional<std::string> id_token;

  static constexpr std::string_view json_name = "TokenResponse";
  void read_json(core::json::ObjectReader& r);
};

}  // namespace parvix::connectors::graph
