// The gateway's call of the OpenAI Chat Completions interface, at OpenAI (or a
// compatible server) and at an Azure OpenAI deployment, with one repaired resend
// after a 400 that names an unsupported parameter or a too-large token limit.
#include <spdlog/spdlog.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "llm_cloud_support.hpp"
#include "parvix/ai/cloud_provider.hpp"
#include "parvix/ai/llm_cloud_retry.hpp"
#include "parvix/ai/llm_generic_client.hpp"
#include "parvix/core/ai_config.hpp"

namespace parvix::ai::llm {

namespace http = core::http;
using Json = nlohmann::json;

namespace {

bool uses_max_completion_tokens(bool azure, std::string_view model) {
  return azure || model.starts_with("o1") || model.starts_with("o3");
}

Json openai_body(const LlmRequest& request, const std::string& model, bool azure) {
  Json body = Json::object();
  if (!azure) body["model"] = model;
  body["messages"] = Json::array({{{"role", "system"}, {"content", request.system.value_or("You are a helpful assistant.")}},
                                  {{"role", "user"}, {"content", request.prompt}}});
  if (request.max_tokens)
    body[uses_max_completion_tokens(azure, model) ? "max_completion_tokens" : "max_tokens"] = *request.max_tokens;
  if (request.temperature && !model_rejects_temperature(model))
    body["temperature"] = cloud::widened(*request.temperature);
  if (request.json_mode) body["response_format"] = {{"type", "json_object"}};
  return body;
}

}  // namespace

LlmResult<LlmResponse> GenericLlmClient::call_openai(const LlmRequest& request, const std::string& model,
                                                     const std::string& api_key) {
  const bool azure = cloud_provider_ == core::CloudProvider::AzureOpenAI;
  const std::string_view label = azure ? "azure" : "openai";
  const std::string url = azure ? base_url_.value_or(std::string())
                                : support::join_path(base_url_.value_or(std::string(core::kOpenAiDefaultBaseUrl)),
                                                     "/chat/completions");
  if (auto refused = cloud::refuse_plain_http(azure ? "Azure OpenAI" : "OpenAI", url)) return std::unexpected(*refused);

  Json body = openai_body(request, model, azure);
  CloudSend send;
  send.label = label;
  send.bucket = bucket_key(label, api_key);
  send.repeats = request.max_retries.value_or(2);
  send.make_request = [&] {
    http::Request r(http::Method::Post, url);
    if (azure) r.header("api-key", api_key);
    else r.bearer(api_key);
    r.json(body.dump());
    r.total_timeout = cloud::attempt_timeout(request);
    return r;
  };

  auto response = PARVIX_TRY(cloud_send_with_retry(*this, send));
  if (!response.success()) {
    const std::string text = response.body;
    std::vector<std::string> stripped;
    bool clamped = false;
    if (response.status == 400) {
      stripped = strip_unsupported_params(body, text);
      clamped = clamp_max_tokens_on_limit_error(body, text, model);
    }
    if (stripped.empty() && !clamped)
      return std::unexpected(PipelineError::http(
          fmt::format("OpenAI Error: {} - {}", support::status_with_reason(response.status), text)));
    spdlog::warn(
        "Retrying after stripping unsupported params / clamping max_tokens provider=openai stripped_params=[{}] "
        "clamped_max_tokens={} error_body={}",
        fmt::join(stripped, ", "), clamped, truncate_for_log(text, 200));
    response = PARVIX_TRY(cloud_send_with_retry(*this, send));
    if (!response.success())
      return std::unexpected(PipelineError::http(
          fmt::format("OpenAI Error (Retry): {} - {}", support::status_with_reason(response.status), response.body)));
  }

  auto parsed = cloud::parse_body(response.body);
  if (!parsed) return std::unexpected(PipelineError::http("Failed to parse OpenAI response: " + parsed.error()));
  const Json& answer = *parsed;

  LlmResponse out;
  const Json& choices = cloud::member(answer, "choices");
  if (choices.is_array() && !choices.empty())
    out.text = cloud::string_member(cloud::member(choices.at(0), "message"), "content").value_or(std::string());
  out.model = model;
  out.provider = std::string(cloud_display_name(*cloud_provider_));
  const Json& usage = cloud::member(answer, "usage");
  out.prompt_tokens = cloud::u32_member(usage, "prompt_tokens");
  out.completion_tokens = cloud::u32_member(usage, "completion_tokens");
  out.total_tokens = cloud::u32_member(usage, "total_tokens").value_or(0);
  return out;
}

}  // namespace parvix::ai::llm
