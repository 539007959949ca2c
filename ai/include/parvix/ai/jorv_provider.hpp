#pragma once
// The back end of the maker's AI proxy: one chat endpoint of the cloud service
// that picks the model for a task class, reached with the signed-in device's
// bearer token. Chat only; streaming is imitated with the finished answer.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/ai/provider.hpp"
#include "parvix/ai/provider_config.hpp"
#include "parvix/core/clock.hpp"
#include "parvix/core/http_client.hpp"

namespace parvix::ai {

inline constexpr std::string_view kJorvCompletePath = "/api/apps/parvix/llm/complete";
inline constexpr std::string_view kJorvAccountStatusPath = "/api/apps/parvix/llm/status";

struct JorvCredentials {
  std::string base_url;  // without trailing "/"
  std::string bearer_token;
};

namespace jorv {

using CredentialResolver = std::function<std::optional<JorvCredentials>()>;

// Fills the process-wide resolver once; a later call keeps the first and
// answers false. Nothing ever empties it.
bool set_resolver(CredentialResolver resolver);
bool resolver_set();
// The installed resolver's answer; none when no resolver is installed.
std::optional<JorvCredentials> resolve();

}  // namespace jorv

class JorvProvider final : public LocalProvider {
 public:
  // No I/O and no resolver call; `Provider("jorv", ...)` when no client is built.
  static AiResult<std::unique_ptr<JorvProvider>> create(LocalProviderConfig config,
                                                        const core::Clock& clock = core::system_clock());

  // The explicit pair of the configuration, else the resolver's; InvalidConfig
  // when there is none, or when its base URL would carry the token over plain
  // http to a host that is not loopback.
  AiResult<JorvCredentials> credentials() const;

  std::string name() const override { return "Jorv AI"; }
  AiResult<bool> health_check() override;
  AiResult<std::vector<ModelInfo>> list_models() override;
  AiResult<ChatCompletionResponse> chat_completions(ChatCompletionRequest request) override;
  AiResult<ChatStreamPtr> chat_completions_stream(ChatCompletionRequest request) override;

  const core::http::HttpClient& client() const { return *client_; }

 private:
  JorvProvider(std::string model, std::optional<JorvCredentials> explicit_credentials,
               std::shared_ptr<core::http::HttpClient> client, const core::Clock& clock)
      : model_(std::move(model)), explicit_(std::move(explicit_credentials)), client_(std::move(client)), clock_(clock) {}

  std::string model_;
  std::optional<JorvCredentials> explicit_;
  std::shared_ptr<core::http::HttpClient> client_;
  const core::Clock& clock_;
};

// The body of one proxy completion request for `request`, with `default_model`
// standing in for a request without a task class.
std::string jorv_request_body(const ChatCompletionRequest& request, std::string_view default_model,
                              std::string* task_class = nullptr);

}  // namespace parvix::ai
