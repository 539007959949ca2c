// Graph reply drafts: Graph creates the reply with its quoted message, and the
// reply text goes in above it as HTML. Nothing is sent.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "parvix/connectors/graph/client.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/core/url.hpp"
#include "segments.hpp"
#include "support.hpp"

namespace parvix::connectors::graph {

using core::http::Method;
using core::http::Request;

std::string compose_reply_body_html(std::string_view text, const std::optional<std::string>& existing) {
  std::string normalized;
  const std::string_view trimmed = core::unicode::trim(text);
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    if (trimmed[i] == '\r') {
      normalized += '\n';
      if (i + 1 < trimmed.size() && trimmed[i + 1] == '\n') ++i;
    } else {
      normalized += trimmed[i];
    }
  }
  std::string inner;
  if (normalized.empty()) {
    inner = "Thank you.";
  } else {
    for (char c : support::html_escape(normalized)) {
      if (c == '\n')
        inner += "<br>";
      else
        inner += c;
    }
  }
  std::string html = "<div>" + inner + "</div>";
  if (existing) {
    const std::string_view rest = core::unicode::trim(*existing);
    if (!rest.empty()) html += "<br><br>" + std::string(rest);
  }
  return html;
}

GraphResult<GraphMessage> GraphClient::create_reply_draft(std::string_view message_id, std::string_view reply_text,
                                                          bool reply_all, bool dry_run) const {
  if (dry_run) {
    spdlog::info("[DRY RUN] Would create reply draft for {} with text: {}", message_id, reply_text);
    GraphMessage placeholder;
    placeholder.id = "dry-run-id";
    placeholder.subject = "Dry Run Reply";
    return placeholder;
  }
  const std::string start = PARVIX_TRY(url_start());
  const std::string id = PARVIX_TRY(id_segment("message id", message_id));
  const std::string_view action = reply_all ? "createReplyAll" : "createReply";
  const auto created =
      PARVIX_TRY(send_expect_success(Request(Method::Post, fmt::format("{}/messages/{}/{}", start, id, action))));
  auto draft_read = support::decode_body<GraphMessage>(created.body);
  if (!draft_read) return std::unexpected(GraphError::from_http(std::move(draft_read.error())));
  GraphMessage draft = std::move(*draft_read);
  const std::string draft_url = fmt::format("{}/messages/{}", start, PARVIX_TRY(id_segment("draft id", draft.id)));

  std::optional<std::string> existing;
  if (draft.body) existing = draft.body->content;
  if (!existing || core::unicode::trim(*existing).empty()) {
    // Graph sometimes answers before the quoted body is in place; read the draft once more.
    if (auto reread = send_expect_success(Request(Method::Get, draft_url))) {
      if (auto message = support::decode_body<GraphMessage>(reread->body))
        existing = message->body ? std::optional(message->body->content) : std::nullopt;
    }
  }

  core::json::Ordered update = {
      {"body", {{"contentType", "HTML"}, {"content", compose_reply_body_html(reply_text, existing)}}}};
  auto updated = PARVIX_TRY(send(Request(Method::Patch, draft_url).json(core::json::dump_compact(update))));
  if (!updated.success()) {
    spdlog::error("Failed to update draft body: {}", updated.body);
    return std::unexpected(GraphError::api(static_cast<std::uint16_t>(updated.status), std::move(updated.body)));
  }
  return draft;
}

}  // namespace parvix::connectors::graph
