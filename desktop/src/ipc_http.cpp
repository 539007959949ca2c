// The loopback HTTP transport of parvix-ui.
#include "parvix/desktop/ipc_http.hpp"

#include <httplib.h>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "parvix/core/env.hpp"
#include "parvix/core/files.hpp"
#include "parvix/desktop/assets.hpp"

namespace parvix::desktop {

namespace fs = std::filesystem;

fs::path default_ipc_token_file() {
  if (auto f = core::env::read("PARVIX_IPC_TOKEN_FILE"); f && !f->empty()) return fs::path(*f);
  fs::path db;
  if (auto p = core::env::read("PARVIX_DB_PATH"); p && !p->empty()) {
    db = *p;
  } else {
    auto home = core::env::read("HOME");
    db = fs::path(home && !home->empty() ? *home : ".") / "Documents" / "parvix.db";
  }
  return db.parent_path() / "parvix-ui.ipc-token";
}

namespace {

std::string random_token() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return {};
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

bool equal_secret(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// One event stream client: a bounded queue that drops its oldest events.
struct StreamClient {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Event> queue;
  bool closed = false;
};

}  // namespace

struct LoopbackServer::Impl {
  Bridge& bridge;
  EventBus& events;
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::string token;
  fs::path token_file;
  std::mutex clients_mu;
  std::vector<std::shared_ptr<StreamClient>> clients;
  std::atomic<bool> stopping{false};

  Impl(Bridge& b, EventBus& e) : bridge(b), events(e) {}

  bool host_allowed(const httplib::Request& req) const {
    auto host = req.get_header_value("Host");
    auto p = std::to_string(port);
    return host == "127.0.0.1:" + p || host == "localhost:" + p;
  }
  bool origin_allowed(const httplib::Request& req) const {
    if (!req.has_header("Origin")) return true;
    auto origin = req.get_header_value("Origin");
    auto p = std::to_string(port);
    return origin == "http://127.0.0.1:" + p || origin == "http://localhost:" + p;
  }
  bool authorised(const httplib::Request& req) const {
    auto auth = req.get_header_value("Authorization");
    constexpr std::string_view prefix = "Bearer ";
    if (!auth.starts_with(prefix)) return false;
    return equal_secret(auth.substr(prefix.size()), token);
  }

  static void text(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, "text/plain; charset=utf-8");
  }

  void serve_ipc(const httplib::Request& req, httplib::Response& res) {
    CommandInvocation inv;
    inv.name = req.matches[1];
    auto type = req.get_header_value("Content-Type");
    if (type.starts_with("application/octet-stream")) {
      inv.payload = BytesPayload{std::vector<std::uint8_t>(req.body.begin(), req.body.end())};
    } else if (req.body.empty()) {
      inv.payload = json::Value();
    } else {
      auto doc = core::json::parse(req.body);
      if (!doc) return text(res, 400, "The request body is not one JSON value");
      // Moving keeps the objects where they are, so the document's map of
      // repeated keys still points at them.
      inv.payload = std::move(doc->root);
      if (!doc->duplicates.empty()) inv.parsed = std::make_shared<const core::json::Document>(std::move(*doc));
    }
    inv.window.label = req.has_header("X-Parvix-Window") ? req.get_header_value("X-Parvix-Window") : "main";
    auto promise = std::make_shared<std::promise<std::pair<bool, std::string>>>();
    auto answer = promise->get_future();
    inv.reply = ReplyHandle([promise](bool ok, std::string t) { promise->set_value({ok, std::move(t)}); });
    // Calls enter on the main loop's thread, as the window's calls do.
    auto owned = std::make_shared<CommandInvocation>(std::move(inv));
    Bridge* b = &bridge;
    bridge.app().run_on_main([b, owned] { b->invoke(std::move(*owned), PageOrigin::Local); });
    // A call still open when the program stops is answered as such.
    while (answer.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready)
      if (stopping.load()) return text(res, 503, "The program is shutting down");
    auto [ok, body] = answer.get();
    res.status = ok ? 200 : 400;
    res.set_content(body, "application/json");
  }

  void serve_events(const httplib::Request&, httplib::Response& res) {
    auto client = std::make_shared<StreamClient>();
    auto sub = events.subscribe([client](const Event& e) {
      std::lock_guard lock(client->mu);
      if (client->queue.size() >= kLoopbackEventQueue) client->queue.pop_front();
      client->queue.push_back(e);
      client->cv.notify_one();
    });
    {
      std::lock_guard lock(clients_mu);
      clients.push_back(client);
    }
    res.set_header("Cache-Control", "no-store");
    auto cleanup = [this, client, sub](bool) {
      events.unsubscribe(sub);
      std::lock_guard lock(clients_mu);
      std::erase(clients, client);
    };
    res.set_chunked_content_provider(
        "text/event-stream",
        [this, client, first = std::make_shared<bool>(true)](std::size_t, httplib::DataSink& sink) {
          if (*first) {
            *first = false;
            // Opens the stream at once, so the client knows it is subscribed.
            static const std::string hello = ": connected\n\n";
            return sink.write(hello.data(), hello.size());
          }
          std::unique_lock lock(client->mu);
          client->cv.wait_for(lock, std::chrono::seconds(15),
                              [&] { return !client->queue.empty() || client->closed || stopping.load(); });
          if (client->closed || stopping.load()) {
            sink.done();
            return false;
          }
          std::string out;
          if (client->queue.empty()) out = ": keep-alive\n\n";
          while (!client->queue.empty()) {
            const Event& e = client->queue.front();
            out += "event: " + e.name + "\ndata: " + e.payload_json + "\n\n";
            client->queue.pop_front();
          }
          lock.unlock();
          return sink.write(out.data(), out.size());
        },
        cleanup);
  }

  void serve_asset_request(const httplib::Request& req, httplib::Response& res) {
    auto asset = serve_asset(req.path);
    if (!asset) return text(res, 404, "Not found");
    res.set_header("Content-Security-Policy", content_security_policy());
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("Cache-Control", "no-store");
    res.set_content(std::move(asset->body), asset->content_type.c_str());
  }

  void routes() {
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      // A page of another origin, or a name that resolves to us by rebinding, gets nothing.
      if (!host_allowed(req) || !origin_allowed(req)) {
        text(res, 403, "Forbidden");
        return httplib::Server::HandlerResponse::Handled;
      }
      bool needs_token = req.path.starts_with("/ipc/") || req.path == "/events";
      if (needs_token && !authorised(req)) {
        res.set_header("WWW-Authenticate", "Bearer");
        text(res, 401, "Unauthorized");
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Post(R"(/ipc/(.+))", [this](const httplib::Request& req, httplib::Response& res) { serve_ipc(req, res); });
    server.Get("/events", [this](const httplib::Request& req, httplib::Response& res) { serve_events(req, res); });
    server.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) { serve_asset_request(req, res); });
  }
};

LoopbackServer::LoopbackServer(Bridge& bridge, EventBus& events) : impl_(std::make_unique<Impl>(bridge, events)) {}

LoopbackServer::~LoopbackServer() { stop(); }

CommandResult<void> LoopbackServer::start(const fs::path& token_file) {
  impl_->token = random_token();
  if (impl_->token.empty()) return command_error("The loopback token could not be generated");
  impl_->routes();
  impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) return command_error("The loopback transport could not bind 127.0.0.1");
  if (auto w = core::files::write_file_atomic(token_file, impl_->token); !w) {
    impl_->server.stop();
    return command_error(fmt::format("The loopback token file {} could not be written: {}", token_file.string(),
                                     w.error().message));
  }
  impl_->token_file = token_file;
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  for (int i = 0; i < 5000 && !impl_->server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return {};
}

void LoopbackServer::stop() {
  if (!impl_ || !impl_->thread.joinable()) return;
  impl_->stopping = true;
  {
    std::lock_guard lock(impl_->clients_mu);
    for (auto& c : impl_->clients) {
      std::lock_guard cl(c->mu);
      c->closed = true;
      c->cv.notify_all();
    }
  }
  impl_->server.stop();
  impl_->thread.join();
  std::error_code ec;
  if (!impl_->token_file.empty()) fs::remove(impl_->token_file, ec);
}

int LoopbackServer::port() const { return impl_->port; }
const std::string& LoopbackServer::token() const { return impl_->token; }
std::string LoopbackServer::base_url() const { return fmt::format("http://127.0.0.1:{}/", impl_->port); }

}  // namespace parvix::desktop
