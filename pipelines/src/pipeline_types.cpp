// The raw mail record's JSON form and the writing of a mail's recipients.
#include "parvix/pipelines/pipeline_types.hpp"

#include <spdlog/spdlog.h>

#include "parvix/core/unicode.hpp"
#include "parvix/store/repo_canonical_mail.hpp"

namespace parvix::pipelines {

void Recipient::read_json(core::json::ObjectReader& r) { r.optional("name", name).required("email", email); }

void Recipient::write_json(core::json::ObjectWriter& w) const { w.field("name", name).field("email", email); }

void AttachmentRaw::read_json(core::json::ObjectReader& r) {
  r.required("source_attachment_id", source_attachment_id)
      .required("filename", filename)
      .optional("mime_type", mime_type)
      .optional("size_bytes", size_bytes);
}

void AttachmentRaw::write_json(core::json::ObjectWriter& w) const {
  w.field("source_attachment_id", source_attachment_id)
      .field("filename", filename)
      .field("mime_type", mime_type)
      .field("size_bytes", size_bytes);
}

void EmailRaw::read_json(core::json::ObjectReader& r) {
  std::optional<bool> calendar;
  r.required("source_kind", source_kind)
      .optional("source", source)
      .required("source_message_id", source_message_id)
      .optional("thread_id", thread_id)
      .optional("internet_message_id", internet_message_id)
      .required("direction", direction)
      .optional("received_at", received_at)
      .optional("sent_at", sent_at)
      .optional("subject", subject)
      .optional("body_text", body_text)
      .optional("body_html", body_html)
      .optional("from", from)
      .required("to", to)
      .required("cc", cc)
      .required("bcc", bcc)
      .required("has_attachments", has_attachments)
      .required("is_read", is_read)
      .optional("is_calendar_invite", calendar)
      .required("attachments", attachments);
  is_calendar_invite = calendar.value_or(false);
}

void EmailRaw::write_json(core::json::ObjectWriter& w) const {
  w.field("source_kind", source_kind)
      .field("source", source)
      .field("source_message_id", source_message_id)
      .field("thread_id", thread_id)
      .field("internet_message_id", internet_message_id)
      .field("direction", direction)
      .field("received_at", received_at)
      .field("sent_at", sent_at)
      .field("subject", subject)
      .field("body_text", body_text)
      .field("body_html", body_html)
      .field("from", from)
      .field("to", to)
      .field("cc", cc)
      .field("bcc", bcc)
      .field("has_attachments", has_attachments)
      .field("is_read", is_read)
      .field("is_calendar_invite", is_calendar_invite)
      .field("attachments", attachments);
}

std::vector<std::string> split_addresses(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find_first_of(",;", start);
    if (end == std::string_view::npos) end = text.size();
    auto piece = core::unicode::trim(text.substr(start, end - start));
    if (!piece.empty() && piece.find('@') != std::string_view::npos) out.emplace_back(piece);
    start = end + 1;
  }
  return out;
}

namespace {

void replace_rows(const store::ValidatedStore& store, std::int64_t email_id,
                  const std::vector<store::RecipientEntry>& rows) {
  auto done = store::replace_email_recipients(store, email_id, rows);
  if (!done) spdlog::warn("Failed to persist email_recipients email_id={} error={}", email_id, done.error().text());
}

}  // namespace

void persist_email_recipients_from_raw(const store::ValidatedStore& store, std::int64_t email_id, const EmailRaw& raw) {
  std::vector<store::RecipientEntry> rows;
  auto add = [&](const std::vector<Recipient>& list, const char* type) {
    for (const auto& r : list) rows.push_back({type, r.name, r.email});
  };
  add(raw.to, "to");
  add(raw.cc, "cc");
  add(raw.bcc, "bcc");
  replace_rows(store, email_id, rows);
}

void persist_email_recipients_from_strings(const store::ValidatedStore& store, std::int64_t email_id,
                                           const std::optional<std::string>& to, const std::optional<std::string>& cc) {
  std::vector<store::RecipientEntry> rows;
  if (to)
    for (auto& a : split_addresses(*to)) rows.push_back({"to", std::nullopt, std::move(a)});
  if (cc)
    for (auto& a : split_addresses(*cc)) rows.push_back({"cc", std::nullopt, std::move(a)});
  replace_rows(store, email_id, rows);
}

}  // namespace parvix::pipelines
