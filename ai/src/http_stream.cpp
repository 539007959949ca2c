// Streamed exchanges with model servers over the core HTTP client.
#include "parvix/ai/http_stream.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "parvix/ai/openai_wire.hpp"
#include "provider_support.hpp"

namespace parvix::ai {

namespace {

namespace http = core::http;

// Body bytes read ahead of the consumer; the reading thread waits beyond this,
// so a consumer that stops asking stops the reading of the body.
constexpr std::size_t kReadAheadBytes = 1 << 20;

// What the reading thread and the consumer share.
struct Exchange {
  std::mutex mu;
  std::condition_variable cv;
  bool head_known = false;
  int status = 0;
  std::deque<std::string> pieces;
  std::size_t queued_bytes = 0;
  bool finished = false;  // the client's call has returned
  std::optional<http::HttpResult<http::Response>> result;
  bool abandoned = false;  // the consumer is gone
};

void run_exchange(std::shared_ptr<const http::HttpClient> client, http::Request request,
                  std::shared_ptr<Exchange> ex) {
  http::StreamHandler handler;
  handler.on_head = [ex](const http::Response& head) {
    std::lock_guard lock(ex->mu);
    ex->head_known = true;
    ex->status = head.status;
    ex->cv.notify_all();
    return !ex->abandoned;
  };
  handler.on_data = [ex](std::string_view piece) {
    std::unique_lock lock(ex->mu);
    ex->cv.wait(lock, [&] { return ex->abandoned || ex->queued_bytes < kReadAheadBytes; });
    if (ex->abandoned) return false;
    ex->pieces.emplace_back(piece);
    ex->queued_bytes += piece.size();
    ex->cv.notify_all();
    return true;
  };
  auto result = client->stream(request, handler);
  std::lock_guard lock(ex->mu);
  ex->result = std::move(result);
  ex->finished = true;
  ex->cv.notify_all();
}

// The reading thread of one exchange; ending it stops the transfer.
class ExchangeThread {
 public:
  ExchangeThread(std::shared_ptr<const http::HttpClient> client, http::Request request,
                 std::shared_ptr<Exchange> ex)
      : ex_(ex) {
    request.stop = stop_.get_token();
    thread_ = std::thread(run_exchange, std::move(client), std::move(request), std::move(ex));
  }
  ~ExchangeThread() {
    {
      std::lock_guard lock(ex_->mu);
      ex_->abandoned = true;
      ex_->cv.notify_all();
    }
    stop_.request_stop();
    if (thread_.joinable()) thread_.join();
  }
  ExchangeThread(const ExchangeThread&) = delete;
  ExchangeThread& operator=(const ExchangeThread&) = delete;

  void join() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::shared_ptr<Exchange> ex_;
  std::stop_source stop_;
  std::thread thread_;
};

class HttpBodySource final : public stream::BodySource {
 public:
  HttpBodySource(std::shared_ptr<Exchange> ex, std::unique_ptr<ExchangeThread> thread)
      : ex_(std::move(ex)), thread_(std::move(thread)) {}

  Piece next_piece() override {
    std::unique_lock lock(ex_->mu);
    ex_->cv.wait(lock, [&] { return !ex_->pieces.empty() || ex_->finished; });
    if (!ex_->pieces.empty()) {
      Piece p{Piece::Kind::Data, std::move(ex_->pieces.front())};
      ex_->pieces.pop_front();
      ex_->queued_bytes -= p.bytes.size();
      ex_->cv.notify_all();
      return p;
    }
    if (ex_->result && !*ex_->result) return {Piece::Kind::Error, ex_->result->error().text()};
    return {Piece::Kind::End, {}};
  }

 private:
  std::shared_ptr<Exchange> ex_;
  std::unique_ptr<ExchangeThread> thread_;
};

}  // namespace

AiResult<std::shared_ptr<http::HttpClient>> make_provider_http_client(const LocalProviderConfig& config,
                                                                     bool use_proxy) {
  auto options = http::ClientOptions::with_timeouts(support::whole_seconds(config.connect_timeout_secs),
                                                    support::whole_seconds(config.timeout_secs));
  options.use_proxy = use_proxy;
  auto client = http::HttpClient::create(std::move(options));
  if (!client) return fail(LocalAiError::connection(client.error()));
  return std::move(*client);
}

AiResult<ChatStreamPtr> open_event_stream(std::shared_ptr<const http::HttpClient> client, http::Request request,
                                          stream::LineEventReader reader, std::shared_ptr<void> keep_alive,
                                          FailedStatusError on_failed_status) {
  if (!request.body.empty() && !http::find_header(request.headers, "Content-Type"))
    request.header("Content-Type", std::string(wire::kJsonContentType));

  auto ex = std::make_shared<Exchange>();
  auto thread = std::make_unique<ExchangeThread>(std::move(client), std::move(request), ex);

  std::unique_lock lock(ex->mu);
  ex->cv.wait(lock, [&] { return ex->head_known || ex->finished; });
  const bool success = ex->head_known && ex->status >= 200 && ex->status <= 299;
  if (!success) {
    // A failed status's body is collected by the client, not streamed.
    ex->cv.wait(lock, [&] { return ex->finished; });
    auto result = std::move(*ex->result);
    lock.unlock();
    thread->join();
    if (!ex->head_known) {
      if (!result) return fail(LocalAiError::connection(result.error()));
      return fail(LocalAiError::connection("the server gave no answer"));
    }
    if (on_failed_status) {
      std::optional<std::string> body;
      if (result) body = wire::bytes_to_string(result->body);
      return fail(on_failed_status(ex->status, body));
    }
    std::string body = result ? wire::truncate_for_log(wire::bytes_to_string(result->body)) : std::string();
    return fail(LocalAiError::api_error(static_cast<std::uint16_t>(ex->status), std::move(body)));
  }
  lock.unlock();
  return stream::make_event_stream(std::make_unique<HttpBodySource>(ex, std::move(thread)), std::move(reader),
                                   std::move(keep_alive));
}

}  // namespace parvix::ai
