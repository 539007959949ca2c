#include "parvix/testing/fake_http_server.hpp"

#include <chrono>
#include <stdexcept>

namespace parvix::testing {

std::string RecordedRequest::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

FakeHttpServer::FakeHttpServer() {
  // One request per connection: a kept-alive connection in a client's pool
  // would otherwise hold a worker, and stop(), for the keep-alive time-out.
  server_.set_keep_alive_max_count(1);
  // Recorded before the answer is written, so a client that has its answer
  // always finds its request here.
  server_.set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    auto q = req.target.find('?');
    if (q != std::string::npos) r.query = req.target.substr(q + 1);
    r.target = req.target;
    r.headers = req.headers;
    r.body = req.body;
    std::lock_guard lock(mu_);
    requests_.push_back(std::move(r));
  });
}

FakeHttpServer::~FakeHttpServer() { stop(); }

void FakeHttpServer::start() {
  if (thread_.joinable()) return;
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("fake server: cannot bind 127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void FakeHttpServer::stop() {
  if (!thread_.joinable()) return;
  server_.stop();
  thread_.join();
}

std::string FakeHttpServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<RecordedRequest> FakeHttpServer::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::size_t FakeHttpServer::request_count() const {
  std::lock_guard lock(mu_);
  return requests_.size();
}

}  // namespace parvix::testing
