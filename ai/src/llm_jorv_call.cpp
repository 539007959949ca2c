// The gateway's call of the maker's AI proxy, authenticated with the signed-in
// device's token; the proxy picks the model from the task class it is sent.
#include <spdlog/spdlog.h>

#include <fmt/format.h>

#include "llm_cloud_support.hpp"
#include "parvix/ai/jorv_provider.hpp"
#include "parvix/ai/llm_cloud_retry.hpp"
#include "parvix/ai/llm_generic_client.hpp"
#include "parvix/core/app_data.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/core/url.hpp"

namespace parvix::ai::llm {

namespace http = core::http;
using Json = nlohmann::json;

namespace {

constexpr std::uint64_t kJorvMinTimeoutSecs = 180;
constexpr std::uint64_t kJorvDefaultTimeoutSecs = 300;

bool blank(const std::optional<std::string>& text) { return !text || core::unicode::trim(*text).empty(); }

std::string task_class_for(std::string_view model) {
  auto t = core::unicode::trim(model);
  if (t.empty() || t.starts_with("auto")) return "interactive";
  return std::string(t);
}

Json jorv_body(const LlmRequest& request, const std::string& model) {
  const std::string task_class = task_class_for(model);
  Json body = Json::object();
  body["task_class"] = task_class;
  body["call_source"] = task_class;
  if (!blank(request.system)) body["system"] = *request.system;
  if (!blank(request.cacheable_prefix)) body["cacheable_prefix"] = *request.cacheable_prefix;
  body["messages"] = Json::array({{{"role", "user"}, {"content", request.prompt}}});
  body["json_mode"] = request.json_mode;
  if (request.max_tokens) body["max_tokens"] = *request.max_tokens;
  if (request.temperature) body["temperature"] = cloud::widened(*request.temperature);
  return body;
}

}  // namespace

LlmResult<LlmResponse> GenericLlmClient::call_jorv(const LlmRequest& request, const std::string& model) {
  std::string base;
  std::string token;
  if (auto creds = jorv::resolve(); creds && !creds->bearer_token.empty()) {
    base = creds->base_url;
    token = creds->bearer_token;
  } else if (api_key_ && !api_key_->empty()) {
    token = *api_key_;
    base = base_url_ ? *base_url_ : core::config::load_cloud_base_url();
  }
  if (token.empty())
    return std::unexpected(PipelineError::io_other(
        "Jorv AI needs an activated device: sign in to Parvix to use the Jorv AI, or choose another provider"));
  const std::string endpoint = support::join_path(base, kJorvCompletePath);
  if (auto refused = cloud::refuse_plain_http("Jorv AI", endpoint)) return std::unexpected(*refused);

  const std::string body = jorv_body(request, model).dump();
  const std::uint64_t timeout =
      request.timeout_secs ? std::max(*request.timeout_secs, kJorvMinTimeoutSecs) : kJorvDefaultTimeoutSecs;
  CloudSend send;
  send.label = "jorv";
  send.bucket = bucket_key("jorv", token);
  send.repeats = request.max_retries.value_or(2);
  send.make_request = [&] {
    http::Request r(http::Method::Post, endpoint);
    r.bearer(token);
    r.json(body);
    r.total_timeout = support::whole_seconds(timeout);
    return r;
  };

  auto response = PARVIX_TRY(cloud_send_with_retry(*this, send));
  if (!response.success()) {
    if (response.status == 503)
      return std::unexpected(PipelineError::http("Jorv AI is not available on this deployment yet: " + response.body));
    if (response.status == 401)
      return std::unexpected(PipelineError::http("Jorv AI: your Parvix session has expired — sign in again"));
    return std::unexpected(PipelineError::http(fmt::format("Jorv AI Error: {} {} - {}",
                                                           support::status_with_reason(response.status),
                                                           core::url::redact(endpoint), response.body)));
  }

  auto parsed = cloud::parse_body(response.body);
  if (!parsed) return std::unexpected(PipelineError::http("Failed to parse Jorv AI response: " + parsed.error()));
  const Json& answer = *parsed;

  LlmResponse out;
  out.text = cloud::string_member(answer, "text").value_or("");
  auto answered_model = cloud::string_member(answer, "model");
  out.model = answered_model && !answered_model->empty() ? *answered_model : model;
  out.provider = "Jorv AI";
  out.prompt_tokens = cloud::u32_member(answer, "tokens_input");
  out.completion_tokens = cloud::u32_member(answer, "tokens_output");
  out.total_tokens = out.prompt_tokens.value_or(0) + out.completion_tokens.value_or(0);
  const Json& cache_read = cloud::member(answer, "cache_read_tokens");
  if (cache_read.is_number_integer() && cache_read.get<std::int64_t>() > 0)
    spdlog::info("jorv cache usage provider=jorv model={} cache_read_tokens={}", answered_model.value_or(""),
                 cache_read.get<std::int64_t>());
  return out;
}

}  // namespace parvix::ai::llm
