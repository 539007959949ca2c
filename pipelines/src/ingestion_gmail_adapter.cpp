// The Gmail ingestion adapter: one label page per call, each message read in
// full and normalised.
#include <spdlog/spdlog.h>

#include "parvix/pipelines/ingestion/gmail.hpp"

namespace parvix::pipelines::ingestion::gmail {

namespace {

using connectors::gmail::GmailError;
using connectors::gmail::GmailErrorKind;

bool is_unauthorized(const GmailError& e) { return e.kind == GmailErrorKind::Api && e.status == 401; }

// A read that can never succeed: the message was deleted since the listing, its
// id is refused, or its answer does not read as a message (a hostile message
// must not hold the cursor back for good). Everything else may pass.
bool is_permanent(const GmailError& e) {
  using core::http::HttpErrorKind;
  if (e.kind == GmailErrorKind::Api) return e.status == 400 || e.status == 404 || e.status == 410;
  if (e.kind == GmailErrorKind::Decode) return true;
  if (e.kind == GmailErrorKind::Http)
    return e.http.kind == HttpErrorKind::Decode || e.http.kind == HttpErrorKind::TooLarge ||
           e.http.kind == HttpErrorKind::InvalidUrl;
  return false;
}

}  // namespace

GmailEmailAdapter::GmailEmailAdapter(std::string access_token, std::string source, GmailAdapterOptions options)
    : access_token_(std::move(access_token)),
      source_(std::move(source)),
      options_(std::move(options)),
      client_(std::make_unique<connectors::gmail::GmailClient>(access_token_, options_.client)) {}

template <class T, class Call>
connectors::gmail::GmailResult<T> GmailEmailAdapter::with_refresh(bool& refreshed, Call&& call) {
  auto result = call();
  if (result || !is_unauthorized(result.error()) || refreshed || !options_.refresh_token) return result;
  refreshed = true;
  auto token = options_.refresh_token();
  if (!token) {
    spdlog::warn("Gmail: access token refresh failed error={}", token.error());
    return result;
  }
  access_token_ = std::move(*token);
  client_ = std::make_unique<connectors::gmail::GmailClient>(access_token_, options_.client);
  return call();
}

connectors::gmail::GmailResult<GmailMessage> GmailEmailAdapter::fetch_message(const std::string& id, bool& refreshed) {
  core::Sleeper& sleeper = options_.sleeper ? *options_.sleeper : core::real_sleeper();
  for (int attempt = 1;; ++attempt) {
    auto message = with_refresh<GmailMessage>(refreshed, [&] { return client_->get_message(id, "full"); });
    if (message || message.error().kind != GmailErrorKind::RateLimited || attempt >= options_.max_rate_limit_attempts)
      return message;
    const auto wait = std::min<std::uint64_t>(message.error().retry_after_secs,
                                              static_cast<std::uint64_t>(options_.max_rate_limit_wait.count()));
    spdlog::info("Gmail: rate limited reading a message, waiting message_id={} wait_secs={}", id, wait);
    sleeper.sleep_for(std::chrono::seconds(wait));
  }
}

PipelineResult<FetchResult> GmailEmailAdapter::fetch_emails(std::string_view folder,
                                                            std::optional<std::int32_t> max_results,
                                                            const SyncState* cursor) {
  const auto labels = labels_for_folder(folder);
  std::optional<std::string> page_token;
  if (cursor && cursor->next_link) page_token = cursor->next_link;
  spdlog::info("Fetching emails from Gmail API folder_id={} page_token={} query={}", folder,
               page_token.value_or("None"), query_.value_or("None"));

  bool refreshed = false;
  auto page = with_refresh<connectors::gmail::MessagesListResponse>(
      refreshed, [&] { return client_->list_messages(query_, labels, max_results, page_token); });
  if (!page) return std::unexpected(PipelineError::ingestion("Gmail API error: " + page.error().text()));
  spdlog::debug("Fetched message IDs, getting full content count={}", page->messages.size());

  FetchResult result;
  std::optional<std::string> last_handled;
  for (const auto& stub : page->messages) {
    auto message = fetch_message(stub.id, refreshed);
    if (!message) {
      if (is_permanent(message.error())) {
        spdlog::warn("Gmail: skipping message that failed to fetch (continuing sync) message_id={} error={}", stub.id,
                     message.error().text());
        ++result.skipped;
        last_handled = stub.id;
        continue;
      }
      // Anything else may pass: keep the cursor on this page so the next cycle reads the message again.
      spdlog::warn("Gmail: stopping the page at a message that failed to fetch; it is read again next cycle "
                   "message_id={} error={}",
                   stub.id, message.error().text());
      result.stopped_at = stub.id;
      break;
    }
    auto raw = normalize_gmail_message(std::move(*message), folder, source_);
    last_handled = stub.id;
    if (!raw) {
      spdlog::warn("Gmail: skipping message that failed to normalize (continuing sync) message_id={} error={}",
                   stub.id, raw.error().text());
      ++result.skipped;
      continue;
    }
    result.emails.push_back(std::move(*raw));
  }

  const core::Clock& clock = options_.clock ? *options_.clock : core::system_clock();
  result.state.last_sync_at = std::max<std::int64_t>(0, clock.unix_seconds());
  if (result.stopped_at) {
    result.state.next_link = page_token;
    result.state.last_message_id = last_handled ? last_handled : (cursor ? cursor->last_message_id : std::nullopt);
  } else {
    result.state.next_link = page->next_page_token;
    if (!page->messages.empty()) result.state.last_message_id = page->messages.back().id;
  }
  return result;
}

}  // namespace parvix::pipelines::ingestion::gmail
