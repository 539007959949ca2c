// Chat with Anthropic through its Messages interface, with provider-side prompt caching.
#include <limits>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "parvix/ai/cloud_provider.hpp"
#include "parvix/ai/openai_wire.hpp"
#include "parvix/ai/request_hints.hpp"
#include "parvix/core/unicode.hpp"
#include "provider_support.hpp"

namespace parvix::ai {

namespace {

namespace http = core::http;
using Json = nlohmann::json;

constexpr std::uint32_t kDefaultMaxTokens = 4096;

Json text_block(std::string_view text) { return Json{{"type", "text"}, {"text", std::string(text)}}; }

// A 32-bit float widened to 64 bits, as the service receives it; non-finite is null.
Json widened(float value) {
  const double d = value;
  if (!std::isfinite(d)) return nullptr;
  return d;
}

// A token count: a non-negative integer that fits 32 bits, else none.
std::optional<std::uint32_t> token_count(const Json& usage, const char* key) { return support::u32_member(usage, key); }

std::optional<std::string> string_member(const Json& reply, const char* key) {
  if (!reply.is_object()) return std::nullopt;
  auto it = reply.find(key);
  if (it == reply.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

Json anthropic_system_blocks(const std::optional<std::string>& cacheable_prefix,
                             const std::optional<std::string>& system_text, bool caching_allowed) {
  Json blocks = Json::array();
  const Json cache = {{"type", "ephemeral"}};
  std::string_view prefix = cacheable_prefix ? core::unicode::trim(*cacheable_prefix) : std::string_view();
  if (!prefix.empty()) {
    Json b = text_block(prefix);
    if (caching_allowed) b["cache_control"] = cache;
    blocks.push_back(std::move(b));
  }
  std::string_view system = system_text ? core::unicode::trim(*system_text) : std::string_view();
  if (!system.empty()) {
    Json b = text_block(system);
    if (caching_allowed && prefix.empty()) b["cache_control"] = cache;
    blocks.push_back(std::move(b));
  }
  return blocks;
}

std::string anthropic_text(const Json& reply) {
  std::string out;
  if (!reply.is_object()) return out;
  auto content = reply.find("content");
  if (content == reply.end() || !content->is_array()) return out;
  for (const auto& block : *content) {
    if (!block.is_object()) continue;
    if (auto type = block.find("type"); type != block.end() && type->is_string() && *type != "text") continue;
    if (auto text = block.find("text"); text != block.end() && text->is_string()) out += text->get<std::string>();
  }
  return out;
}

Json anthropic_request_body(const ChatCompletionRequest& request, const std::string& model) {
  std::optional<std::string> system_text;
  Json messages = Json::array();
  for (const auto& m : request.messages) {
    if (m.role == "system") {
      if (system_text) *system_text += "\n\n" + m.content;
      else system_text = m.content;
      continue;
    }
    messages.push_back({{"role", m.role}, {"content", Json::array({text_block(m.content)})}});
  }

  Json body = Json::object();  // keys come out in byte order
  body["model"] = model;
  body["messages"] = std::move(messages);
  Json system = anthropic_system_blocks(request.cacheable_prefix, system_text,
                                        !request_hints::prompt_cache_disabled());
  if (!system.empty()) body["system"] = std::move(system);
  body["max_tokens"] = request.max_tokens.value_or(kDefaultMaxTokens);
  if (request.temperature && !model_rejects_temperature(model)) body["temperature"] = widened(*request.temperature);
  if (request.top_p) body["top_p"] = widened(*request.top_p);
  if (request.stop) body["stop_sequences"] = *request.stop;
  return body;
}

AiResult<ChatCompletionResponse> chat_completions_anthropic_native(const CloudProvider& provider,
                                                                   const ChatCompletionRequest& request) {
  auto failure = [&](std::string message) { return fail(LocalAiError::provider(provider.name(), std::move(message))); };
  const std::string model = provider.model_for(request);

  http::Request req(http::Method::Post, support::join_path(provider.base_url(), "/messages"));
  req.json(anthropic_request_body(request, model).dump());
  auto sent = provider.client().send(req);
  if (!sent) return failure(format_error_chain(sent.error()));
  if (!sent->success())
    return failure(fmt::format("HTTP {}: {}", support::status_with_reason(sent->status),
                               wire::bytes_to_string(sent->body)));

  Json reply = Json::parse(sent->body, nullptr, false);
  if (reply.is_discarded())
    return failure(fmt::format("Failed to parse response: {}",
                               http::decode_error("the body is not one JSON value").text()));

  const Json usage = reply.is_object() && reply.contains("usage") ? reply["usage"] : Json();
  const std::uint32_t input = token_count(usage, "input_tokens").value_or(0);
  const std::optional<std::uint32_t> output = token_count(usage, "output_tokens");
  const std::uint32_t cache_create = token_count(usage, "cache_creation_input_tokens").value_or(0);
  const std::uint32_t cache_read = token_count(usage, "cache_read_input_tokens").value_or(0);

  ChatCompletionResponse out;
  out.id = string_member(reply, "id").value_or("");
  out.object = "chat.completion";
  out.created = 0;
  out.model = string_member(reply, "model").value_or(model);
  out.choices.push_back({0, ChatMessage::assistant(anthropic_text(reply)), string_member(reply, "stop_reason")});
  out.usage = Usage{input, output, input + output.value_or(0), cache_create, cache_read};

  if (cache_create != 0 || cache_read != 0)
    spdlog::info(
        "parvix_ai::cloud: anthropic cache usage provider=anthropic model={} prompt_tokens={} completion_tokens={} "
        "cache_create_tokens={} cache_read_tokens={}",
        model, input, output.value_or(0), cache_create, cache_read);
  return out;
}

}  // namespace parvix::ai
