// The chat scope's JSON form and the kind labels.
#include "parvix/pipelines/chat_retrieval_types.hpp"

namespace parvix::pipelines::chat::retrieval::types {

std::string_view scope_kind_label(ChatScopeKind kind) { return core::json::enum_display(kind); }

void ChatScope::read_json(core::json::ObjectReader& r) {
  r.defaulted("scope_kind", scope_kind)
      .defaulted("email_ids", email_ids)
      .optional("attachment_ids", attachment_ids)
      .defaulted("include_attachments", include_attachments)
      .optional("project_id", project_id)
      .optional("company_id", company_id)
      .optional("person_id", person_id)
      .optional("transcript_doc_ids", transcript_doc_ids);
}

void ChatScope::write_json(core::json::ObjectWriter& w) const {
  w.field("scope_kind", scope_kind)
      .field("email_ids", email_ids)
      .field("attachment_ids", attachment_ids)
      .field("include_attachments", include_attachments)
      .field("project_id", project_id)
      .field("company_id", company_id)
      .field("person_id", person_id)
      .field("transcript_doc_ids", transcript_doc_ids);
}

std::string write_chat_scope(const ChatScope& scope) { return core::json::to_compact(scope); }

core::CoreResult<ChatScope> read_chat_scope(std::string_view json_text) {
  return core::json::from_text<ChatScope>(json_text);
}

}  // namespace parvix::pipelines::chat::retrieval::types
