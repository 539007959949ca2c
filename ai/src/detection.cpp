// Probing the local model servers that run outside the application.
#include "parvix/ai/detection.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "parvix/ai/openai_compatible_provider.hpp"
#include "parvix/core/http_client.hpp"
#include "provider_support.hpp"

namespace parvix::ai::detection {

namespace {

namespace http = core::http;

// The length of the array `key` of a JSON object body, if there is one.
std::optional<std::uint64_t> array_length(const std::string& body, const char* key) {
  auto value = nlohmann::json::parse(body, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  auto it = value.find(key);
  if (it == value.end() || !it->is_array()) return std::nullopt;
  return it->size();
}

DetectedProvider probe_ollama(const http::HttpClient& client, const std::string& url) {
  spdlog::debug("Probing Ollama at {}", url);
  DetectedProvider out{LocalProviderKind::Ollama, false, std::nullopt, std::nullopt};
  auto sent = client.send(http::Request(http::Method::Get, url));
  if (!sent) {
    if (sent.error().kind == http::HttpErrorKind::Connect)
      out.detail = fmt::format("Not running. Install from {}", kOllamaProjectUrl);
    else
      out.detail = sent.error().text();
    return out;
  }
  if (!sent->success()) {
    out.detail = fmt::format("Unexpected status: {}", support::status_with_reason(sent->status));
    return out;
  }
  out.available = true;
  out.model_count = array_length(sent->body, "models");
  return out;
}

DetectedProvider probe_lemonade(const http::HttpClient& client, const ProbeTargets& targets) {
  for (auto port : targets.lemonade_ports) {
    const std::string url = fmt::format("http://{}:{}/api/v1/models", targets.lemonade_host, port);
    spdlog::info("Probing Lemonade at {}", url);
    auto sent = client.send(http::Request(http::Method::Get, url));
    if (!sent) {
      spdlog::debug("Lemonade probe {} failed: {}", url, sent.error().text());
      continue;
    }
    if (!sent->success()) {
      spdlog::debug("Lemonade at {} returned {}", url, sent->status);
      continue;
    }
    auto count = array_length(sent->body, "data");
    spdlog::info("Lemonade detected on port {} ({} models)", port, count.value_or(0));
    return {LocalProviderKind::Lemonade, true, count, std::nullopt};
  }
  return {LocalProviderKind::Lemonade, false, std::nullopt,
          "Not running. Start the AMD Lemonade server (default port 13305)."};
}

DetectedProvider probe_foundry(const http::HttpClient& client, const ProbeTargets& targets) {
  const std::string base(support::trim_trailing_slashes(
      targets.foundry_base_url ? *targets.foundry_base_url : foundry_http_base_url(std::nullopt)));
  const std::string url = base + "/models";
  spdlog::info("Probing Foundry Local (HTTP) at {}", url);
  auto sent = client.send(http::Request(http::Method::Get, url));
  std::string reason;
  if (!sent) {
    reason = sent.error().kind == http::HttpErrorKind::Connect ? fmt::format("no service at {}", base)
                                                               : sent.error().text();
  } else if (!sent->success()) {
    reason = fmt::format("service returned {}", support::status_with_reason(sent->status));
  } else {
    return {LocalProviderKind::FoundryLocal, true, array_length(sent->body, "data"), std::nullopt};
  }
  return {LocalProviderKind::FoundryLocal, false, std::nullopt,
          fmt::format("Not running ({}). Install/start Foundry Local ({}).", reason, kFoundryLocalRepoUrl)};
}

}  // namespace

std::vector<DetectedProvider> detect_available_providers() { return detect_available_providers(ProbeTargets{}); }

std::vector<DetectedProvider> detect_available_providers(const ProbeTargets& targets) {
  spdlog::info("detect_providers: probing local model servers");
  auto options = http::ClientOptions::with_timeouts(std::chrono::seconds(2), std::chrono::seconds(5));
  options.use_proxy = false;
  auto client = http::HttpClient::create(std::move(options));
  if (!client) {
    const std::string why = client.error().text();
    return {{LocalProviderKind::Ollama, false, std::nullopt, why},
            {LocalProviderKind::Lemonade, false, std::nullopt, why},
            {LocalProviderKind::FoundryLocal, false, std::nullopt, why}};
  }
  return {probe_ollama(**client, targets.ollama_tags_url), probe_lemonade(**client, targets),
          probe_foundry(**client, targets)};
}

}  // namespace parvix::ai::detection
