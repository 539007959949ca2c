#pragma once
// A fake remote service on 127.0.0.1 and a free port, on cpp-httplib. Tests add
// handlers with the server's own API and read back the requests it received.
#include <httplib.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace parvix::testing {

struct RecordedRequest {
  std::string method;
  std::string path;    // without the query, percent-decoded
  std::string query;   // as sent
  std::string target;  // path and query as sent, nothing decoded
  httplib::Headers headers;
  std::string body;
  std::string header(const std::string& name) const;
};

class FakeHttpServer {
 public:
  FakeHttpServer();
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  // Register handlers before or after start().
  httplib::Server& server() { return server_; }
  void start();
  void stop();

  int port() const { return port_; }
  std::string base_url() const;  // http://127.0.0.1:<port>
  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mu_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace parvix::testing
