// Graph side of the Message-ID lookup and the listing of one conversation.
#include <fmt/format.h>

#include "parvix/connectors/graph/client.hpp"
#include "parvix/core/url.hpp"

namespace parvix::connectors::graph {

namespace {

std::string odata_literal(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

}  // namespace

std::string GraphClient::find_by_message_id_url(std::string_view message_id) const {
  const std::string filter = "internetMessageId eq " + odata_literal(message_id_with_brackets(message_id));
  return fmt::format("{}/{}/messages?$select=id,conversationId,internetMessageId&$filter={}&$top=1", base_url_,
                     target_endpoint(), core::url::percent_encode(filter));
}

std::string GraphClient::conversation_messages_url(std::string_view conversation_id, std::uint32_t top) const {
  const std::string filter = "conversationId eq " + odata_literal(conversation_id);
  return fmt::format("{}/{}/messages?$select={}&$filter={}&$top={}", base_url_, target_endpoint(), kMessageFieldList,
                     core::url::percent_encode(filter), top);
}

GraphResult<std::vector<GraphMessage>> GraphClient::list_conversation_messages(std::string_view conversation_id) const {
  std::vector<GraphMessage> out;
  std::string url = conversation_messages_url(conversation_id, kConversationPageSize);
  for (int pages = 1;; ++pages) {
    auto body = get_with_retry(url);
    if (!body) return std::unexpected(body.error());
    auto page = parse_messages_page(*body);
    for (auto& m : page.messages) out.push_back(std::move(m));
    if (!page.next_link || pages >= kConversationMaxPages) break;
    url = std::move(*page.next_link);
  }
  return out;
}

std::expected<std::optional<MailboxThreadHit>, MailboxThreadError> GraphClient::find_by_message_id(
    std::string_view message_id) const {
  auto body = get_with_retry(find_by_message_id_url(message_id));
  if (!body) {
    MailboxThreadError e;
    e.provider = provider();
    if (body.error().kind == GraphErrorKind::RateLimited) {
      e.kind = MailboxThreadError::Kind::RateLimited;
      e.retry_after_secs = body.error().retry_after_secs;
    } else {
      e.message = body.error().text();
    }
    return std::unexpected(std::move(e));
  }
  auto page = parse_messages_page(*body);
  if (page.messages.empty() || !page.messages.front().conversation_id) return std::nullopt;
  return MailboxThreadHit{*page.messages.front().conversation_id, page.messages.front().id};
}

}  // namespace parvix::connectors::graph
