// Readers of the Graph mail records.
#include "parvix/connectors/graph/types.hpp"

namespace parvix::connectors::graph {

void EmailAddressInner::read_json(core::json::ObjectReader& r) {
  r.optional("name", name).optional("address", address);
}
void EmailAddressInner::write_json(core::json::ObjectWriter& w) const {
  w.field("name", name).field("address", address);
}

void EmailAddress::read_json(core::json::ObjectReader& r) { r.required("emailAddress", email_address); }

void Recipient::read_json(core::json::ObjectReader& r) { r.required("emailAddress", email_address); }
void Recipient::write_json(core::json::ObjectWriter& w) const { w.field("emailAddress", email_address); }

void MessageBody::read_json(core::json::ObjectReader& r) {
  r.required("contentType", content_type).required("content", content);
}

void GraphMessage::read_json(core::json::ObjectReader& r) {
  r.required("id", id)
      .optional("@odata.type", odata_type)
      .optional("internetMessageId", internet_message_id)
      .optional("subject", subject)
      .optional("bodyPreview", body_preview)
      .optional("conversationId", conversation_id)
      .optional("body", body)
      .optional("from", from)
      .optional("toRecipients", to_recipients)
      .optional("ccRecipients", cc_recipients)
      .optional("receivedDateTime", received_date_time)
      .optional("sentDateTime", sent_date_time)
      .optional("hasAttachments", has_attachments)
      .optional("isRead", is_read)
      .optional("parentFolderId", parent_folder_id)
      .optional("inferenceClassification", inference_classification)
      .optional("meetingMessageType", meeting_message_type);
}

void GraphMailFolder::read_json(core::json::ObjectReader& r) {
  r.required("id", id).required("displayName", display_name).optional("parentFolderId", parent_folder_id);
}

void GraphAttachment::read_json(core::json::ObjectReader& r) {
  r.required("id", id)
      .required("name", name)
      .optional("contentType", content_type)
      .optional("size", size)
      .optional("isInline", is_inline)
      .optional("contentBytes", content_bytes)
      .optional("@odata.type", odata_type);
}

void AttachmentsResponse::read_json(core::json::ObjectReader& r) { r.required("value", value); }

void DeviceCodeResponse::read_json(core::json::ObjectReader& r) {
  r.required("device_code", device_code)
      .required("user_code", user_code)
      .required("verification_uri", verification_uri)
      .required("expires_in", expires_in)
      .required("interval", interval)
      .required("message", message);
}

void TokenResponse::read_json(core::json::ObjectReader& r) {
  r.required("access_token", access_token)
      .required("token_type", token_type)
      .required("expires_in", expires_in)
      .optional("refresh_token", refresh_token)
      .optional("id_token", id_token);
}

}  // namespace parvix::connectors::graph
