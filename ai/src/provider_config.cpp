// Provider kinds, the loopback rule, the live llama.cpp address and output token limits.
#include "parvix/ai/provider_config.hpp"

#include <curl/curl.h>

#include <limits>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include <fmt/format.h>

#include "parvix/core/unicode.hpp"

namespace parvix::ai {

namespace {

struct UrlHandleDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlTextDeleter {
  void operator()(char* p) const { curl_free(p); }
};

// One part of a parsed URL; none when the URL has no such part.
std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, 0) != CURLUE_OK || !raw) return std::nullopt;
  std::unique_ptr<char, CurlTextDeleter> owned(raw);
  return std::string(raw);
}

constexpr std::array<std::string_view, 2> kLoopbackHosts = {"localhost", "127.0.0.1"};

}  // namespace

std::string_view display_name(LocalProviderKind kind) {
  switch (kind) {
    case LocalProviderKind::FoundryLocal: return "Foundry Local";
    case LocalProviderKind::Lemonade: return "Lemonade";
    case LocalProviderKind::Ollama: return "Ollama";
    case LocalProviderKind::LlamaCpp: return "llama.cpp";
    case LocalProviderKind::Anthropic: return "Anthropic";
    case LocalProviderKind::OpenAi: return "OpenAI";
    case LocalProviderKind::GoogleGemini: return "Google Gemini";
    case LocalProviderKind::AzureOpenAi: return "Azure OpenAI";
    case LocalProviderKind::Jorv: return "Jorv AI";
    case LocalProviderKind::Embedded: return "Embedded (ONNX Runtime)";
  }
  return {};
}

std::string_view debug_name(LocalProviderKind kind) { return core::json::enum_display(kind); }

bool is_loopback_base_url(std::string_view url) {
  std::string_view rest;
  if (url.starts_with("http://")) rest = url.substr(7);
  else if (url.starts_with("https://")) rest = url.substr(8);
  else return false;

  // The host as written comes straight after the scheme and ends the text or
  // is followed by a port or a path.
  std::string_view host;
  for (auto candidate : kLoopbackHosts) {
    if (!rest.starts_with(candidate)) continue;
    auto after = rest.substr(candidate.size());
    if (after.empty() || after.front() == ':' || after.front() == '/') host = candidate;
  }
  if (host.empty()) return false;

  // And the URL parser must agree: "http://localhost:1@evil.example/" names
  // evil.example with a user part, whatever its first letters say.
  std::unique_ptr<CURLU, UrlHandleDeleter> parsed(curl_url());
  if (!parsed) return false;
  std::string text(url);
  if (curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
  if (url_part(parsed.get(), CURLUPART_USER) || url_part(parsed.get(), CURLUPART_PASSWORD) ||
      url_part(parsed.get(), CURLUPART_OPTIONS))
    return false;
  auto parsed_host = url_part(parsed.get(), CURLUPART_HOST);
  return parsed_host && *parsed_host == host;
}

std::expected<void, std::string> LocalProviderConfig::validate_base_url() const {
  if (!base_url || is_loopback_base_url(*base_url)) return {};
  return std::unexpected(fmt::format("Base URL must be localhost for security. Got: {}", *base_url));
}

bool is_cloud_base_url(const std::optional<std::string>& url) {
  if (!url || url->empty() || is_loopback_base_url(*url)) return false;
  return url->starts_with("http://") || url->starts_with("https://");
}

namespace live_local_url {

namespace {

struct Slot {
  std::shared_mutex mu;
  std::optional<std::string> url;
};

Slot& slot() {
  static Slot s;
  return s;
}

}  // namespace

void set_live_local_base_url(const std::optional<std::string>& url) {
  std::optional<std::string> value;
  if (url) {
    std::string_view t = core::unicode::trim(*url);
    while (t.ends_with('/')) t.remove_suffix(1);
    if (!core::unicode::trim(*url).empty()) value = std::string(t);
  }
  std::unique_lock lock(slot().mu);
  slot().url = std::move(value);
}

std::optional<std::string> get_live_local_base_url() {
  std::shared_lock lock(slot().mu);
  return slot().url;
}

}  // namespace live_local_url

namespace provider_defaults {

namespace {
bool is_digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

std::uint32_t model_output_token_limit(std::string_view model_id) {
  const std::string id = core::unicode::ascii_lower(model_id);

  for (std::size_t i = 0; i < id.size();) {
    if (!is_digit(id[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < id.size() && is_digit(id[end])) ++end;
    if (end < id.size() && id[end] == 'k') {
      std::uint64_t n = 0;
      bool fits = true;
      for (std::size_t j = i; j < end && fits; ++j) {
        n = n * 10 + static_cast<std::uint64_t>(id[j] - '0');
        fits = n <= std::numeric_limits<std::uint32_t>::max();
      }
      if (fits) {
        std::uint64_t limit = n * 1000;
        return limit > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                                 : static_cast<std::uint32_t>(limit);
      }
    }
    i = end;
  }

  if (id.find("claude") != std::string::npos) return 8192;
  if (id.find("gpt-") != std::string::npos) return 16384;
  if (id.size() >= 2 && id[0] == 'o' && is_digit(id[1])) return 16384;
  if (id.find("gemini") != std::string::npos) return 8192;
  return 4096;
}

}  // namespace provider_defaults

}  // namespace parvix::ai
