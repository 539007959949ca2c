// The maker's AI proxy back end: task classes, the completion request and its answer.
#include "parvix/ai/jorv_provider.hpp"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "parvix/ai/openai_wire.hpp"
#include "parvix/core/unicode.hpp"
#include "provider_support.hpp"

namespace parvix::ai {

namespace {

namespace http = core::http;

constexpr std::uint64_t kMinConnectTimeoutSecs = 5;
constexpr std::uint64_t kMinTotalTimeoutSecs = 180;

struct ResolverSlot {
  std::once_flag once;
  std::mutex mu;
  jorv::CredentialResolver resolver;
};

ResolverSlot& slot() {
  static ResolverSlot s;
  return s;
}

jorv::CredentialResolver current_resolver() {
  std::lock_guard lock(slot().mu);
  return slot().resolver;
}

struct ProxyMessage {
  std::string role;
  std::string content;
  void write_json(json::ObjectWriter& w) const { w.field("role", role).field("content", content); }
};

struct ProxyRequest {
  std::string task_class;
  std::optional<std::string> job;
  std::optional<std::string> system;
  std::optional<std::string> cacheable_prefix;
  std::vector<ProxyMessage> messages;
  bool json_mode = false;
  std::optional<std::uint32_t> max_tokens;
  std::optional<float> temperature;

  void write_json(json::ObjectWriter& w) const {
    w.field("task_class", task_class)
        .field_if("job", job)
        .field_if("system", system)
        .field_if("cacheable_prefix", cacheable_prefix)
        .field("messages", messages)
        .field("json_mode", json_mode)
        .field_if("max_tokens", max_tokens)
        .field_if("temperature", temperature)
        .field("call_source", task_class);
  }
};

struct ProxyResponse {
  std::string text;
  std::string provider;
  std::string model;
  std::string finish_reason;
  std::uint32_t tokens_input = 0;
  std::uint32_t tokens_output = 0;
  std::uint32_t cache_read_tokens = 0;

  static constexpr std::string_view json_name = "ProxyResponse";
  void read_json(json::ObjectReader& r) {
    r.required("text", text)
        .defaulted("provider", provider)
        .defaulted("model", model)
        .defaulted("finish_reason", finish_reason)
        .defaulted("tokens_input", tokens_input)
        .defaulted("tokens_output", tokens_output)
        .defaulted("cache_read_tokens", cache_read_tokens);
  }
};

std::string trimmed(std::string_view s) { return std::string(core::unicode::trim(s)); }

bool is_job(std::string_view m) { return m.starts_with("job:") && !core::unicode::trim(m.substr(4)).empty(); }

LocalAiError proxy_failure(std::string message) { return LocalAiError::provider("jorv", std::move(message)); }

LocalAiError no_credentials() {
  return LocalAiError::invalid_config(
      "Jorv AI needs an activated device: sign in to Parvix in the desktop app to use the AI proxy.");
}

}  // namespace

namespace jorv {

bool set_resolver(CredentialResolver resolver) {
  bool stored = false;
  std::call_once(slot().once, [&] {
    std::lock_guard lock(slot().mu);
    slot().resolver = std::move(resolver);
    stored = true;
  });
  return stored;
}

bool resolver_set() { return static_cast<bool>(current_resolver()); }

std::optional<JorvCredentials> resolve() {
  auto resolver = current_resolver();
  if (!resolver) return std::nullopt;
  return resolver();
}

}  // namespace jorv

std::string jorv_request_body(const ChatCompletionRequest& request, std::string_view default_model,
                              std::string* task_class_out) {
  const std::string m = trimmed(request.model);
  ProxyRequest body;
  if (!m.empty() && !m.starts_with("auto") && !is_job(m)) {
    body.task_class = m;
  } else {
    const std::string d = trimmed(default_model);
    body.task_class = !d.empty() && !d.starts_with("auto") ? d : "interactive";
  }
  if (m.starts_with("job:")) {
    std::string job = trimmed(std::string_view(m).substr(4));
    if (!job.empty()) body.job = std::move(job);
  }

  std::vector<std::string> system;
  for (const auto& msg : request.messages) {
    if (core::unicode::ascii_lower(msg.role) == "system") system.push_back(msg.content);
    else body.messages.push_back({msg.role, msg.content});
  }
  if (!system.empty()) {
    std::string joined = system.front();
    for (std::size_t i = 1; i < system.size(); ++i) joined += "\n\n" + system[i];
    body.system = std::move(joined);
  }
  if (request.cacheable_prefix && !core::unicode::trim(*request.cacheable_prefix).empty())
    body.cacheable_prefix = request.cacheable_prefix;
  body.json_mode =
      request.response_format && core::unicode::ascii_lower(request.response_format->type) == "json_object";
  body.max_tokens = request.max_tokens;
  body.temperature = request.temperature;
  if (task_class_out) *task_class_out = body.task_class;
  return json::to_compact(body);
}

AiResult<std::unique_ptr<JorvProvider>> JorvProvider::create(LocalProviderConfig config, const core::Clock& clock) {
  std::optional<JorvCredentials> explicit_credentials;
  if (config.base_url && config.api_key && !core::unicode::trim(*config.base_url).empty() &&
      !core::unicode::trim(*config.api_key).empty())
    explicit_credentials =
        JorvCredentials{std::string(support::trim_trailing_slashes(*config.base_url)), *config.api_key};

  auto options = http::ClientOptions::with_timeouts(
      support::whole_seconds(std::max(config.connect_timeout_secs, kMinConnectTimeoutSecs)),
      support::whole_seconds(std::max(config.timeout_secs, kMinTotalTimeoutSecs)));
  auto client = http::HttpClient::create(std::move(options));
  if (!client) return fail(proxy_failure(client.error().text()));
  return std::unique_ptr<JorvProvider>(
      new JorvProvider(std::move(config.model), std::move(explicit_credentials), std::move(*client), clock));
}

AiResult<JorvCredentials> JorvProvider::credentials() const {
  std::optional<JorvCredentials> found = explicit_;
  if (!found) {
    if (auto resolver = current_resolver()) found = resolver();
  }
  if (!found) return fail(no_credentials());
  // The device token never crosses the network in the clear.
  if (support::credential_transport_refused(found->base_url))
    return fail(LocalAiError::invalid_config(
        "Jorv AI: the cloud base URL uses plain http to a host that is not this machine; the device token is only "
        "sent over https"));
  return std::move(*found);
}

AiResult<bool> JorvProvider::health_check() {
  auto creds = credentials();
  if (!creds) return false;
  http::Request req(http::Method::Get, creds->base_url + std::string(kJorvAccountStatusPath));
  req.bearer(creds->bearer_token);
  auto sent = client_->send(req);
  if (!sent || !sent->success()) return false;
  auto body = nlohmann::json::parse(sent->body, nullptr, false);
  return !body.is_discarded() && body.is_object();
}

AiResult<std::vector<ModelInfo>> JorvProvider::list_models() {
  return std::vector<ModelInfo>{ModelInfo{"auto", "model", "jorv", std::nullopt}};
}

AiResult<ChatCompletionResponse> JorvProvider::chat_completions(ChatCompletionRequest request) {
  auto creds = PARVIX_TRY(credentials());
  std::string task_class;
  http::Request req(http::Method::Post, creds.base_url + std::string(kJorvCompletePath));
  req.bearer(creds.bearer_token);
  req.json(jorv_request_body(request, model_, &task_class));

  auto sent = client_->send(req);
  if (!sent) return fail(proxy_failure(sent.error().text()));
  if (!sent->success()) {
    std::string text = wire::bytes_to_string(sent->body);
    if (sent->status == 401) return fail(proxy_failure("Jorv AI: your Parvix session has expired — sign in again."));
    if (sent->status == 503)
      return fail(proxy_failure(fmt::format("Jorv AI is not available on this deployment yet ({})", text)));
    return fail(proxy_failure(fmt::format("HTTP {}: {}", support::status_with_reason(sent->status), text)));
  }
  auto reply = json::from_text<ProxyResponse>(sent->body);
  if (!reply)
    return fail(proxy_failure(
        fmt::format("Failed to parse response: {}", http::decode_error(reply.error().text()).text())));

  const std::uint64_t now = support::unix_seconds(clock_);
  ChatCompletionResponse out;
  out.id = fmt::format("jorv-{}", now);
  out.object = "chat.completion";
  out.created = now;
  out.model = reply->model.empty() ? task_class : std::move(reply->model);
  out.choices.push_back({0, ChatMessage::assistant(std::move(reply->text)),
                         reply->finish_reason.empty() ? std::string("stop") : std::move(reply->finish_reason)});
  out.usage = Usage{reply->tokens_input, reply->tokens_output, reply->tokens_input + reply->tokens_output,
                    std::nullopt, reply->cache_read_tokens};
  return out;
}

AiResult<ChatStreamPtr> JorvProvider::chat_completions_stream(ChatCompletionRequest request) {
  auto answer = PARVIX_TRY(chat_completions(std::move(request)));
  std::string text = answer.choices.empty() ? std::string() : std::move(answer.choices.front().message.content);
  std::vector<StreamItem> items;
  items.emplace_back(StreamEvent::delta(std::move(text)));
  items.emplace_back(StreamEvent::done("stop"));
  return make_item_stream(std::move(items));
}

}  // namespace parvix::ai
