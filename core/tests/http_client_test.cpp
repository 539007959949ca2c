#include "parvix/core/http_client.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "parvix/testing/fake_http_server.hpp"
#include "parvix/testing/scoped_env.hpp"

namespace parvix::core::http {
namespace {

using testing::FakeHttpServer;

std::shared_ptr<HttpClient> make_client(ClientOptions options = {}) {
  auto c = HttpClient::create(std::move(options));
  EXPECT_TRUE(c.has_value());
  return *c;
}

ClientOptions with_base(std::string base) {
  ClientOptions o;
  o.base_url = std::move(base);
  return o;
}

ClientOptions following(std::string base) {
  auto o = with_base(std::move(base));
  o.follow_redirects = true;
  return o;
}

ClientOptions capped(std::string base, std::uint64_t cap) {
  auto o = with_base(std::move(base));
  o.max_body_bytes = cap;
  return o;
}

// A socket on 127.0.0.1 that listens but never answers (or, unbound, a free port).
struct SilentPort {
  int fd = -1;
  int port = 0;
  explicit SilentPort(bool listen_on_it) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    if (listen_on_it) ::listen(fd, 4);
    else {
      ::close(fd);
      fd = -1;
    }
  }
  ~SilentPort() {
    if (fd >= 0) ::close(fd);
  }
  std::string url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(port) + std::string(path); }
};

TEST(HttpClient, SendsMethodsHeadersAndBodiesExactly) {
  FakeHttpServer fake;
  auto echo = [](const httplib::Request& req, httplib::Response& res) {
    res.status = 201;
    res.set_header("X-Multi", "one");
    res.headers.emplace("X-Multi", "two");
    res.set_content(req.method + " " + req.body, "text/plain");
  };
  fake.server().Post("/api/items", echo);
  fake.server().Patch("/api/items/1", echo);
  fake.server().Put("/api/items/1", echo);
  fake.server().Delete("/api/items/1", echo);
  fake.server().Get("/api/items", echo);
  fake.start();
  auto client = make_client(with_base(fake.base_url() + "/api/"));

  auto post = client->send(Request(Method::Post, "items").json(R"({"a":1})").bearer("tok"));
  ASSERT_TRUE(post) << post.error().message;
  EXPECT_EQ(post->status, 201);
  EXPECT_EQ(post->body, R"(POST {"a":1})");
  EXPECT_EQ(find_headers(post->headers, "x-multi"), (std::vector<std::string_view>{"one", "two"}));
  EXPECT_EQ(post->header("CONTENT-TYPE"), "text/plain");

  ASSERT_TRUE(client->send(Request(Method::Patch, "/items/1").form({{"k", "a b&c"}})));
  ASSERT_TRUE(client->send(Request(Method::Put, fake.base_url() + "/api/items/1")));
  ASSERT_TRUE(client->send(Request(Method::Delete, "items/1")));
  ASSERT_TRUE(client->send(Request(Method::Post, "items")));
  ASSERT_TRUE(client->send(Request(Method::Get, "items?q=a b")));

  auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 6u);
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer tok");
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
  EXPECT_FALSE(reqs[0].headers.count("Accept")) << "no header is added behind the caller's back";
  EXPECT_EQ(reqs[1].method, "PATCH");
  EXPECT_EQ(reqs[1].body, "k=a+b%26c");
  EXPECT_EQ(reqs[1].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(reqs[2].method, "PUT");
  EXPECT_EQ(reqs[3].method, "DELETE");
  EXPECT_EQ(reqs[4].method, "POST");
  EXPECT_EQ(reqs[4].header("Content-Length"), "0");
  EXPECT_FALSE(reqs[4].headers.count("Content-Type"));
  EXPECT_EQ(reqs[5].query, "q=a%20b");
}

TEST(HttpClient, ErrorStatusesAreResponsesAndRedirectsAreNotFollowedByDefault) {
  FakeHttpServer fake;
  fake.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("nope", "text/plain");
  });
  fake.server().Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/target", 302); });
  fake.server().Get("/target", [](const httplib::Request&, httplib::Response& res) { res.set_content("here", "text/plain"); });
  fake.start();
  auto client = make_client(with_base(fake.base_url()));
  auto missing = client->send(Request(Method::Get, "/missing"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "nope");
  auto moved = client->send(Request(Method::Get, "/moved"));
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->status, 302);
  EXPECT_EQ(moved->header("location"), "/target");

  auto redirecting = make_client(following(fake.base_url()));
  auto followed = redirecting->send(Request(Method::Get, "/moved"));
  ASSERT_TRUE(followed);
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->body, "here");
  EXPECT_EQ(followed->url, fake.base_url() + "/target");
}

TEST(HttpClient, FollowedRedirectToAnotherOriginDropsTheBearer) {
  FakeHttpServer other;
  other.server().Get("/land", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  other.start();
  FakeHttpServer fake;
  fake.server().Get("/go", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(other.base_url() + "/land", 307);
  });
  fake.start();
  auto client = make_client(following(""));
  auto r = client->send(Request(Method::Get, fake.base_url() + "/go").bearer("secret"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->body, "ok");
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_EQ(other.requests()[0].header("Authorization"), "");
}

TEST(HttpClient, BodySizeCapAppliesToKnownAndChunkedLengths) {
  FakeHttpServer fake;
  const std::string big(5000, 'x');
  fake.server().Get("/fixed", [&](const httplib::Request&, httplib::Response& res) { res.set_content(big, "text/plain"); });
  fake.server().Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
      for (int i = 0; i < 5; ++i) sink.write(big.data(), 1000);
      sink.done();
      return true;
    });
  });
  fake.start();
  auto client = make_client(capped(fake.base_url(), 4096));
  for (const char* path : {"/fixed", "/chunked"}) {
    auto r = client->send(Request(Method::Get, path));
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error().kind, HttpErrorKind::TooLarge) << r.error().message;
  }
  Request exact(Method::Get, "/fixed");
  exact.max_body_bytes = 5000;
  auto ok = client->send(exact);
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->body.size(), 5000u);
}

TEST(HttpClient, StreamsSuccessBodiesAndCollectsErrorBodies) {
  FakeHttpServer fake;
  fake.server().Get("/events", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/event-stream", [](size_t, httplib::DataSink& sink) {
      for (int i = 0; i < 3; ++i) {
        std::string line = "data: " + std::to_string(i) + "\n\n";
        sink.write(line.data(), line.size());
      }
      sink.done();
      return true;
    });
  });
  fake.server().Get("/fail", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("{\"error\":\"boom\"}", "application/json");
  });
  fake.start();
  auto client = make_client(with_base(fake.base_url()));

  std::string got;
  int heads = 0;
  StreamHandler all{.on_head = [&](const Response& head) {
                      ++heads;
                      EXPECT_EQ(head.status, 200);
                      EXPECT_EQ(head.header("content-type"), "text/event-stream");
                      return true;
                    },
                    .on_data = [&](std::string_view chunk) {
                      got += chunk;
                      return true;
                    }};
  auto r = client->stream(Request(Method::Get, "/events"), all);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(heads, 1);
  EXPECT_EQ(got, "data: 0\n\ndata: 1\n\ndata: 2\n\n");
  EXPECT_TRUE(r->body.empty());

  std::size_t pieces = 0;
  StreamHandler first_only;
  first_only.on_data = [&](std::string_view) { return ++pieces < 1; };
  auto stopped = client->stream(Request(Method::Get, "/events"), first_only);
  ASSERT_TRUE(stopped) << "a handler that stops ends the call successfully";
  EXPECT_EQ(pieces, 1u);

  bool streamed = false;
  StreamHandler never;
  never.on_data = [&](std::string_view) { return streamed = true; };
  auto failed = client->stream(Request(Method::Get, "/fail"), never);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 500);
  EXPECT_EQ(failed->body, "{\"error\":\"boom\"}");
  EXPECT_FALSE(streamed);
}

TEST(HttpClient, RangeRequests) {
  FakeHttpServer fake;
  fake.server().Get("/file", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("0123456789", "application/octet-stream");
  });
  fake.start();
  auto client = make_client(with_base(fake.base_url()));
  Request req(Method::Get, "/file");
  req.range = ByteRange{4, 6};
  auto part = client->send(req);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->status, 206);
  EXPECT_EQ(part->body, "456");
  req.range = ByteRange{7, std::nullopt};
  EXPECT_EQ(client->send(req)->body, "789");
  EXPECT_EQ(fake.requests()[0].header("Range"), "bytes=4-6");
  EXPECT_EQ(fake.requests()[1].header("Range"), "bytes=7-");
}

TEST(HttpClient, FailuresHaveKindsAndKeepSecretsOutOfTheirText) {
  auto client = make_client();
  SilentPort closed(false);
  auto refused = client->send(Request(Method::Get, closed.url("/x?access_token=s3cret")).bearer("s3cret"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, HttpErrorKind::Connect);
  EXPECT_NE(refused.error().message.find("GET http://127.0.0.1:"), std::string::npos) << refused.error().message;
  EXPECT_EQ(refused.error().message.find("s3cret"), std::string::npos) << refused.error().message;

  // A server that accepts and never answers: a tiny total time-out ends the wait at once.
  SilentPort silent(true);
  Request slow(Method::Get, silent.url("/slow"));
  slow.total_timeout = std::chrono::milliseconds(10);
  auto timed_out = client->send(slow);
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error().kind, HttpErrorKind::Timeout) << timed_out.error().message;

  std::stop_source cancel;
  cancel.request_stop();
  Request req(Method::Get, silent.url("/slow"));
  req.stop = cancel.get_token();
  req.total_timeout = std::chrono::milliseconds(0);
  auto cancelled = client->send(req);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind, HttpErrorKind::Cancelled) << cancelled.error().message;

  for (const char* bad : {"ftp://127.0.0.1/x", "file:///etc/passwd", "relative/without/base"}) {
    auto r = client->send(Request(Method::Get, bad));
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().kind, HttpErrorKind::InvalidUrl) << bad << ": " << r.error().message;
  }
  auto injected = client->send(Request(Method::Get, closed.url("/")).header("X-Evil", "a\r\nHost: other"));
  ASSERT_FALSE(injected);
  EXPECT_EQ(injected.error().kind, HttpErrorKind::InvalidUrl);
  EXPECT_EQ(decode_error("missing field `id`").message, "error decoding response body: missing field `id`");
}

TEST(HttpClient, LoopbackIsNeverProxied) {
  FakeHttpServer fake;
  fake.server().Get("/direct", [](const httplib::Request&, httplib::Response& res) { res.set_content("direct", "text/plain"); });
  fake.start();
  SilentPort dead_proxy(false);
  testing::ScopedEnv env;
  env.set("http_proxy", dead_proxy.url("")).set("HTTP_PROXY", dead_proxy.url("")).set("ALL_PROXY", dead_proxy.url(""));
  env.set("NO_PROXY", "example.invalid").set("no_proxy", "example.invalid");
  auto client = make_client();
  auto r = client->send(Request(Method::Get, fake.base_url() + "/direct"));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->body, "direct");
}

}  // namespace
}  // namespace parvix::core::http
