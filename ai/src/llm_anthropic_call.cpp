// The gateway's call of Anthropic's Messages interface: the cacheable prefix as
// the provider-cached system block, a repaired resend after a 400, a streamed
// answer when the task has a sink, and one plain resend when the stream fails.
#include <spdlog/spdlog.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "llm_cloud_support.hpp"
#include "parvix/ai/cloud_provider.hpp"
#include "parvix/ai/llm_anthropic_stream.hpp"
#include "parvix/ai/llm_cloud_retry.hpp"
#include "parvix/ai/llm_generic_client.hpp"
#include "parvix/core/ai_config.hpp"

namespace parvix::ai::llm {

namespace http = core::http;
using Json = nlohmann::json;

namespace {

constexpr std::uint32_t kDefaultAnthropicMaxTokens = 4096;

Json anthropic_body(const LlmRequest& request, const std::string& model) {
  Json body = Json::object();
  body["model"] = model;
  body["messages"] =
      Json::array({{{"role", "user"}, {"content", Json::array({{{"type", "text"}, {"text", request.prompt}}})}}});
  Json system = anthropic_system_blocks(request.cacheable_prefix, request.system, true);
  if (!system.empty()) body["system"] = std::move(system);
  body["max_tokens"] = request.max_tokens.value_or(kDefaultAnthropicMaxTokens);
  if (request.temperature && !model_rejects_temperature(model))
    body["temperature"] = cloud::widened(*request.temperature);
  return body;
}

PipelineError status_error(std::string_view what, const http::Response& response) {
  return PipelineError::http(fmt::format("{}: {} - {}", what, support::status_with_reason(response.status), response.body));
}

}  // namespace

LlmResult<LlmResponse> GenericLlmClient::call_anthropic(const LlmRequest& request, const std::string& model,
                                                        const std::string& api_key) {
  const std::string url =
      support::join_path(base_url_.value_or(std::string(core::kAnthropicDefaultBaseUrl)), "/messages");
  if (auto refused = cloud::refuse_plain_http("Anthropic", url)) return std::unexpected(*refused);

  Json body = anthropic_body(request, model);
  auto sink = current_sink();
  if (sink) body["stream"] = true;

  CloudSend send;
  send.label = "anthropic";
  send.bucket = bucket_key("anthropic", api_key);
  send.repeats = request.max_retries.value_or(2);
  send.make_request = [&] {
    http::Request r(http::Method::Post, url);
    r.header("x-api-key", api_key);
    r.header("anthropic-version", "2023-06-01");
    r.json(body.dump());
    r.total_timeout = cloud::attempt_timeout(request);
    return r;
  };

  // One send, streamed while the body asks for a stream.
  std::optional<AnthropicStreamReader> reader;
  std::optional<std::string> read_error;
  auto send_once = [&]() -> LlmResult<http::Response> {
    reader.reset();
    read_error.reset();
    if (!body.contains("stream")) return cloud_send_with_retry(*this, send);
    http::StreamHandler handler;
    handler.on_head = [&](const http::Response& head) {
      if (head.success()) reader.emplace(*sink);
      return true;
    };
    handler.on_data = [&](std::string_view chunk) { return reader ? reader->push(chunk) : true; };
    std::string broke_off;
    CloudSend streamed = send;
    streamed.stream = &handler;
    streamed.stream_read_error = &broke_off;
    auto response = cloud_send_with_retry(*this, streamed);
    if (!broke_off.empty()) read_error = broke_off;
    return response;
  };

  auto response = PARVIX_TRY(send_once());
  if (!response.success()) {
    const std::string text = response.body;
    std::vector<std::string> stripped;
    bool clamped = false;
    if (response.status == 400) {
      stripped = strip_unsupported_params(body, text);
      clamped = clamp_max_tokens_on_limit_error(body, text, model);
    }
    if (stripped.empty() && !clamped) return std::unexpected(status_error("Anthropic Error", response));
    spdlog::warn(
        "Retrying after stripping unsupported params / clamping max_tokens provider=anthropic stripped_params=[{}] "
        "clamped_max_tokens={} error_body={}",
        fmt::join(stripped, ", "), clamped, truncate_for_log(text, 200));
    response = PARVIX_TRY(send_once());
    if (!response.success()) return std::unexpected(status_error("Anthropic Error (Retry)", response));
  }

  Json answer;
  if (reader) {
    auto streamed = std::move(*reader).finish(read_error);
    if (streamed) {
      answer = std::move(*streamed);
    } else {
      spdlog::warn("Streaming response failed; retrying without streaming provider=anthropic error={}",
                   streamed.error());
      sink->send(LlmStreamEvent::reset());
      body.erase("stream");
      response = PARVIX_TRY(cloud_send_with_retry(*this, send));
      if (!response.success()) return std::unexpected(status_error("Anthropic Error", response));
      reader.reset();
    }
  }
  if (!reader) {
    auto parsed = cloud::parse_body(response.body);
    if (!parsed) return std::unexpected(PipelineError::http("Failed to parse Anthropic response: " + parsed.error()));
    answer = std::move(*parsed);
  }

  LlmResponse out;
  out.text = anthropic_text(answer);
  out.model = cloud::string_member(answer, "model").value_or(model);
  out.provider = "Anthropic";
  const Json& usage = cloud::member(answer, "usage");
  out.prompt_tokens = cloud::u32_member(usage, "input_tokens");
  out.completion_tokens = cloud::u32_member(usage, "output_tokens");
  out.total_tokens = out.prompt_tokens.value_or(0) + out.completion_tokens.value_or(0);
  const auto cache_create = cloud::u32_member(usage, "cache_creation_input_tokens").value_or(0);
  const auto cache_read = cloud::u32_member(usage, "cache_read_input_tokens").value_or(0);
  if (cache_create > 0 || cache_read > 0)
    spdlog::info(
        "anthropic cache usage provider=anthropic model={} prompt_tokens={} completion_tokens={} "
        "cache_create_tokens={} cache_read_tokens={}",
        model, out.prompt_tokens.value_or(0), out.completion_tokens.value_or(0), cache_create, cache_read);
  return out;
}

}  // namespace parvix::ai::llm
