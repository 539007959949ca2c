// The Lemonade and Foundry Local back ends over the OpenAI-compatible interface.
#include "parvix/ai/openai_compatible_provider.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "parvix/ai/http_stream.hpp"
#include "parvix/ai/ollama_provider.hpp"
#include "parvix/ai/openai_wire.hpp"
#include "parvix/core/env.hpp"
#include "parvix/core/unicode.hpp"
#include "provider_support.hpp"

namespace parvix::ai {

namespace {

namespace http = core::http;

constexpr OpenAiCompatibleNames kLemonadeNames{"Lemonade", "lemonade", "Lemonade"};
constexpr OpenAiCompatibleNames kFoundryNames{"Foundry Local (HTTP)", "foundry_http", "Foundry HTTP"};

std::uint16_t status16(int status) { return static_cast<std::uint16_t>(status); }

}  // namespace

std::optional<std::string> extract_error_message(std::string_view body) {
  auto value = nlohmann::json::parse(body, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  auto error = value.find("error");
  if (error == value.end() || !error->is_object()) return std::nullopt;
  auto text_of = [&](const char* key) {
    auto it = error->find(key);
    return it != error->end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  std::string message = text_of("message");
  std::string type = text_of("type");
  if (message.empty() && type.empty()) return std::nullopt;
  if (type.empty()) return message;
  if (message.empty()) return type;
  return fmt::format("{} ({})", message, type);
}

std::string OpenAiCompatibleProvider::url(std::string_view path) const { return support::join_path(base_url_, path); }

AiResult<std::string> OpenAiCompatibleProvider::exchange(const http::Request& request, int& status) {
  auto sent = client_->send(request);
  if (!sent) return fail(LocalAiError::connection(sent.error()));
  status = sent->status;
  std::string text = wire::bytes_to_string(sent->body);
  if (!sent->success()) return fail(LocalAiError::api_error(status16(status), std::move(text)));
  if (auto message = extract_error_message(text))
    return fail(LocalAiError::api_error(status16(status), fmt::format("Provider error: {}", *message)));
  return text;
}

AiResult<bool> OpenAiCompatibleProvider::health_check() {
  const std::string target = url("/models");
  spdlog::debug("Health check: {}", target);
  auto sent = client_->send(http::Request(http::Method::Get, target));
  if (!sent) {
    spdlog::warn("Health check error: {}", sent.error().text());
    return false;
  }
  if (sent->success()) return true;
  spdlog::warn("Health check failed: {}", support::status_with_reason(sent->status));
  return false;
}

AiResult<std::vector<ModelInfo>> OpenAiCompatibleProvider::list_models() {
  const std::string target = url("/models");
  spdlog::debug("Listing models from: {}", target);
  int status = 0;
  auto text = PARVIX_TRY(exchange(http::Request(http::Method::Get, target), status));
  auto models = json::from_text<ModelsResponse>(text);
  if (!models)
    return fail(LocalAiError::api_error(status16(status), fmt::format("Failed to parse models response: {}. Body: {}",
                                                                      models.error().text(), wire::truncate_for_log(text))));
  return std::move(models->data);
}

AiResult<ChatCompletionResponse> OpenAiCompatibleProvider::chat_completions(ChatCompletionRequest request) {
  const std::string target = url("/chat/completions");
  spdlog::info("{} chat completion URL: {}", names_.log_label, target);
  if (request.model.empty()) request.model = model_;
  request.stream = false;
  http::Request req(http::Method::Post, target);
  req.json(wire::chat_body(request));
  int status = 0;
  auto text = PARVIX_TRY(exchange(req, status));
  auto reply = json::from_text<ChatCompletionResponse>(text);
  if (!reply)
    return fail(LocalAiError::api_error(status16(status), fmt::format("Failed to parse chat response: {}. Body: {}",
                                                                      reply.error().text(), wire::truncate_for_log(text))));
  return std::move(*reply);
}

AiResult<ChatStreamPtr> OpenAiCompatibleProvider::chat_completions_stream(ChatCompletionRequest request) {
  const std::string target = url("/chat/completions");
  spdlog::info("{} chat completion stream URL: {}", names_.log_label, target);
  if (request.model.empty()) request.model = model_;
  request.stream = true;
  http::Request req(http::Method::Post, target);
  req.json(wire::chat_body(request));
  return open_event_stream(client_, std::move(req), stream::openai_sse_reader(), {},
                           [](int status, const std::optional<std::string>& body) {
                             return LocalAiError::api_error(status16(status), body.value_or(""));
                           });
}

AiResult<EmbeddingsResponse> OpenAiCompatibleProvider::embeddings(EmbeddingsRequest request) {
  const std::string target = url("/embeddings");
  spdlog::debug("Embeddings: {}", target);
  if (request.model.empty()) request.model = model_;
  http::Request req(http::Method::Post, target);
  req.json(wire::embeddings_body(request));
  int status = 0;
  auto text = PARVIX_TRY(exchange(req, status));
  auto reply = json::from_text<EmbeddingsResponse>(text);
  if (!reply)
    return fail(LocalAiError::api_error(status16(status), fmt::format("Failed to parse embeddings response: {}. Body: {}",
                                                                      reply.error().text(), wire::truncate_for_log(text))));
  return std::move(*reply);
}

AiResult<std::unique_ptr<LemonadeProvider>> LemonadeProvider::create(LocalProviderConfig config) {
  std::optional<std::string> base_url = config.base_url ? config.base_url : default_local_base_url(config.kind);
  if (!base_url) return fail(LocalAiError::invalid_config("No base URL for Lemonade"));
  auto client = PARVIX_TRY(make_provider_http_client(config));
  return std::unique_ptr<LemonadeProvider>(
      new LemonadeProvider(kLemonadeNames, std::move(*base_url), std::move(config.model), std::move(client)));
}

std::string foundry_http_base_url(const std::optional<std::string>& configured) {
  std::string candidate(kFoundryDefaultBaseUrl);
  auto from_env = core::env::read(kFoundryBaseUrlEnv);
  if (from_env && !core::unicode::trim(*from_env).empty()) candidate = *from_env;
  else if (configured && !core::unicode::trim(*configured).empty()) candidate = *configured;

  std::string base(support::trim_trailing_slashes(core::unicode::trim(candidate)));
  if (base.ends_with("/v1") || base.find("/api/") != std::string::npos || base.ends_with("/openai")) return base;
  return base + "/v1";
}

AiResult<std::unique_ptr<FoundryHttpProvider>> FoundryHttpProvider::create(LocalProviderConfig config) {
  std::string base_url = foundry_http_base_url(config.base_url);
  auto client = PARVIX_TRY(make_provider_http_client(config, /*use_proxy=*/false));
  spdlog::info("Foundry Local HTTP provider initialized base_url={}", base_url);
  return std::unique_ptr<FoundryHttpProvider>(
      new FoundryHttpProvider(kFoundryNames, std::move(base_url), std::move(config.model), std::move(client)));
}

}  // namespace parvix::ai
