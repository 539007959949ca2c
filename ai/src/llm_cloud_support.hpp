#pragma once
// Pieces the gateway's cloud calls share: reading token counts and texts out of
// answers, numbers as the services take them, and the credential transport rule.
#include <cmath>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "parvix/ai/llm_client.hpp"
#include "provider_support.hpp"

namespace parvix::ai::llm::cloud {

using support::u32_member;

inline std::optional<std::string> string_member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

inline const nlohmann::json& member(const nlohmann::json& object, const char* key) {
  static const nlohmann::json null_value;
  if (!object.is_object()) return null_value;
  auto it = object.find(key);
  return it == object.end() ? null_value : *it;
}

// A 32-bit temperature widened as the services receive it; not finite is null.
inline nlohmann::json widened(float value) {
  const double d = value;
  if (!std::isfinite(d)) return nullptr;
  return d;
}

// The body as JSON, or the parser's message.
inline std::expected<nlohmann::json, std::string> parse_body(std::string_view body) {
  try {
    return nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

inline std::chrono::milliseconds attempt_timeout(const LlmRequest& request) {
  return support::whole_seconds(request.timeout_secs.value_or(300));
}

// The refusal for a key that would cross the network in the clear; none when
// the URL may carry it.
inline std::optional<PipelineError> refuse_plain_http(std::string_view provider, std::string_view url) {
  if (!support::credential_transport_refused(url)) return std::nullopt;
  return PipelineError::http(std::string(provider) +
                             ": the credential is only sent over https (or to this machine); the base URL uses "
                             "plain http");
}

}  // namespace parvix::ai::llm::cloud
