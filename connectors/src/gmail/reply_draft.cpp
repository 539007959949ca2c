// Gmail reply drafts: a plain-text reply in the thread of the answered message,
// stored as a draft and never sent.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "parvix/connectors/gmail/client.hpp"
#include "parvix/core/base64.hpp"
#include "parvix/core/unicode.hpp"
#include "support.hpp"

namespace parvix::connectors::gmail {

using core::http::Method;
using core::http::Request;

GmailResult<DraftResponse> GmailClient::create_reply_draft(std::string_view message_id, std::string_view reply_text,
                                                           bool /*reply_all*/, bool dry_run) const {
  if (dry_run) {
    spdlog::info("[DRY RUN] Would create reply draft for Gmail message: {}", message_id);
    DraftResponse placeholder;
    placeholder.id = "dummy_draft_id";
    placeholder.message.id = "dummy_message_id";
    placeholder.message.thread_id = "dummy_thread_id";
    placeholder.message.label_ids = {"DRAFT"};
    placeholder.message.snippet = "Dry run draft";
    placeholder.message.internal_date = "0";
    placeholder.message.size_estimate = 0;
    return placeholder;
  }
  const GmailMessage original = PARVIX_TRY(get_message(message_id, std::string("metadata")));

  auto header = [&](std::string_view name, std::string_view fallback) {
    const std::string* v = original.get_header(name);
    return v ? *v : std::string(fallback);
  };
  const std::string subject = header("subject", "Re:");
  const std::string to = header("from", "");
  const std::string in_reply_to = header("message-id", "");
  const std::string references = header("references", "");
  const std::string reply_subject = core::unicode::to_lower(subject).starts_with("re:") ? subject : "Re: " + subject;
  const std::string references_line = references.empty() ? in_reply_to : references + " " + in_reply_to;
  for (const std::string* value : {&to, &reply_subject, &in_reply_to, &references_line})
    if (support::has_line_break(*value))
      return std::unexpected(GmailError::api(400, "Header value contains a line break"));

  const std::string raw = fmt::format(
      "To: {}\r\nSubject: {}\r\nIn-Reply-To: {}\r\nReferences: {}\r\nMIME-Version: 1.0\r\n"
      "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n{}",
      to, reply_subject, in_reply_to, references_line, reply_text);
  core::json::Ordered message = {{"raw", core::base64::encode(raw, core::base64::Alphabet::Url, false)}};
  message["threadId"] = original.thread_id ? core::json::Ordered(*original.thread_id) : core::json::Ordered(nullptr);
  core::json::Ordered payload = {{"message", message}};
  return handle_response<DraftResponse>(
      PARVIX_TRY(send(Request(Method::Post, base_url_ + "/users/me/drafts").json(core::json::dump_compact(payload)))));
}

}  // namespace parvix::connectors::gmail
