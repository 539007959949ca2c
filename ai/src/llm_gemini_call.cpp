// The gateway's call of Google's Gemini generateContent method. The key rides
// in the URL's query, so every text that names the request shows the URL
// without it.
#include <fmt/format.h>

#include "llm_cloud_support.hpp"
#include "parvix/ai/llm_cloud_retry.hpp"
#include "parvix/ai/llm_generic_client.hpp"
#include "parvix/ai/llm_output_limits.hpp"
#include "parvix/core/url.hpp"

namespace parvix::ai::llm {

namespace http = core::http;
using Json = nlohmann::json;

namespace {

// The API's public origin; a profile's base URL takes its place.
constexpr std::string_view kGeminiDefaultOrigin = "https://generativelanguage.googleapis.com";

// The configured base without a trailing "/openai" or "/v1beta" (the OpenAI-style
// path that the provider settings may carry), so the method path is added once.
std::string gemini_base(const std::optional<std::string>& configured) {
  std::string_view base = configured ? std::string_view(*configured) : kGeminiDefaultOrigin;
  base = support::trim_trailing_slashes(base);
  for (std::string_view suffix : {"/openai", "/v1beta"}) {
    if (base.ends_with(suffix)) base.remove_suffix(suffix.size());
    base = support::trim_trailing_slashes(base);
  }
  return std::string(base);
}

Json gemini_body(const LlmRequest& request) {
  Json body = Json::object();
  body["contents"] = Json::array({{{"role", "user"}, {"parts", Json::array({{{"text", request.prompt}}})}}});
  if (request.system) body["system_instruction"] = {{"parts", Json::array({{{"text", *request.system}}})}};
  Json config = Json::object();
  if (request.max_tokens) config["maxOutputTokens"] = *request.max_tokens;
  if (request.temperature) config["temperature"] = cloud::widened(*request.temperature);
  if (request.json_mode) config["responseMimeType"] = "application/json";
  body["generationConfig"] = std::move(config);
  return body;
}

}  // namespace

LlmResult<LlmResponse> GenericLlmClient::call_gemini(const LlmRequest& request, const std::string& model,
                                                     const std::string& api_key) {
  const std::string endpoint =
      gemini_base(base_url_) + "/v1beta/models/" + core::url::percent_encode(model) + ":generateContent";
  const std::string url = endpoint + "?key=" + core::url::percent_encode(api_key);
  if (auto refused = cloud::refuse_plain_http("Gemini", endpoint)) return std::unexpected(*refused);

  const std::string body = gemini_body(request).dump();
  CloudSend send;
  send.label = "gemini";
  send.bucket = bucket_key("gemini", api_key);
  send.repeats = request.max_retries.value_or(2);
  send.make_request = [&] {
    http::Request r(http::Method::Post, url);
    r.json(body);
    r.total_timeout = cloud::attempt_timeout(request);
    return r;
  };

  auto response = PARVIX_TRY(cloud_send_with_retry(*this, send));
  if (!response.success()) {
    if (auto limit = parse_max_output_limit_from_error(response.body)) cache_model_max_tokens(model, *limit);
    return std::unexpected(
        PipelineError::http(fmt::format("Gemini Error: {} - {}", core::url::redact(endpoint), response.body)));
  }

  auto parsed = cloud::parse_body(response.body);
  if (!parsed) return std::unexpected(PipelineError::http("Failed to parse Gemini response: " + parsed.error()));
  const Json& answer = *parsed;

  LlmResponse out;
  const Json& candidates = cloud::member(answer, "candidates");
  if (candidates.is_array() && !candidates.empty()) {
    const Json& parts = cloud::member(cloud::member(candidates.at(0), "content"), "parts");
    if (parts.is_array() && !parts.empty()) out.text = cloud::string_member(parts.at(0), "text").value_or("");
  }
  out.model = model;
  out.provider = "Google Gemini";
  const Json& usage = cloud::member(answer, "usageMetadata");
  out.prompt_tokens = cloud::u32_member(usage, "promptTokenCount");
  out.completion_tokens = cloud::u32_member(usage, "candidatesTokenCount");
  out.total_tokens = cloud::u32_member(usage, "totalTokenCount").value_or(0);
  return out;
}

}  // namespace parvix::ai::llm
