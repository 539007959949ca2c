#pragma once
// A fake company web site on 127.0.0.1 reached through names the test maps:
// the resolver answers a public-looking address for the names it knows, and
// the transport dials port 80 to the fake site (443 to a closed port, so HTTPS
// fails as a request error). Nothing leaves the loopback host.
#include <atomic>
#include <map>
#include <memory>
#include <string>

#include "parvix/pipelines/company_enrichment.hpp"
#include "parvix/testing/fake_http_server.hpp"

namespace parvix::pipelines::testing_site {

class MapResolver final : public website::HostResolver {
 public:
  std::map<std::string, std::string> names;
  mutable std::atomic<int> calls{0};
  std::expected<std::vector<std::string>, std::string> resolve(const std::string& host) const override {
    ++calls;
    auto it = names.find(host);
    if (it == names.end()) return std::unexpected(std::string("Name or service not known"));
    return std::vector<std::string>{it->second};
  }
};

class CountingTransport final : public website::PageTransport {
 public:
  explicit CountingTransport(std::shared_ptr<website::PageTransport> inner) : inner_(std::move(inner)) {}
  mutable std::atomic<int> calls{0};
  std::expected<website::Page, std::string> get(const std::string& url, const std::string& host, int port,
                                                const std::string& address, std::chrono::milliseconds timeout,
                                                std::uint64_t cap) const override {
    ++calls;
    return inner_->get(url, host, port, address, timeout, cap);
  }

 private:
  std::shared_ptr<website::PageTransport> inner_;
};

struct FakeSite {
  testing::FakeHttpServer server;
  std::shared_ptr<MapResolver> resolver = std::make_shared<MapResolver>();
  std::shared_ptr<CountingTransport> transport;
  std::shared_ptr<CompanyWebsiteEnrichmentStage> stage;

  FakeSite() {
    server.start();
    int port = server.port();
    transport = std::make_shared<CountingTransport>(website::curl_transport([port](const std::string&, int p) {
      return std::pair<std::string, int>("127.0.0.1", p == 80 ? port : 1);
    }));
    stage = std::make_shared<CompanyWebsiteEnrichmentStage>(
        std::make_shared<website::SafeWebClient>(resolver, transport));
  }
  void page(const std::string& path, std::string html) {
    server.server().Get(path, [html](const httplib::Request&, httplib::Response& res) {
      res.set_content(html, "text/html; charset=utf-8");
    });
  }
};

}  // namespace parvix::pipelines::testing_site
