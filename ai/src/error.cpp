// Display, debug and source forms of the model back ends' error.
#include "parvix/ai/error.hpp"

namespace parvix::ai {

LocalAiError LocalAiError::not_available(std::string text) { return {LocalAiErrorKind::NotAvailable, std::move(text)}; }
LocalAiError LocalAiError::connection(std::string client_error) {
  return {LocalAiErrorKind::Connection, std::move(client_error)};
}
LocalAiError LocalAiError::timeout() { return {LocalAiErrorKind::Timeout, {}}; }
LocalAiError LocalAiError::model_not_found(std::string model_id) {
  return {LocalAiErrorKind::ModelNotFound, std::move(model_id)};
}
LocalAiError LocalAiError::invalid_config(std::string text) { return {LocalAiErrorKind::InvalidConfig, std::move(text)}; }
LocalAiError LocalAiError::api_error(std::uint16_t status, std::string message) {
  return {LocalAiErrorKind::ApiError, std::move(message), status};
}
LocalAiError LocalAiError::parse(std::string json_error) { return {LocalAiErrorKind::Parse, std::move(json_error)}; }
LocalAiError LocalAiError::parse(const core::CoreError& json_error) { return parse(json_error.text()); }
LocalAiError LocalAiError::stream(std::string text) { return {LocalAiErrorKind::Stream, std::move(text)}; }
LocalAiError LocalAiError::provider(std::string provider, std::string message) {
  return {LocalAiErrorKind::Provider, std::move(message), 0, std::move(provider)};
}

std::string LocalAiError::text() const {
  switch (kind_) {
    case LocalAiErrorKind::NotAvailable: return fmt::format("Provider not available: {}", detail_);
    case LocalAiErrorKind::Connection: return fmt::format("Connection failed: {}", detail_);
    case LocalAiErrorKind::Timeout: return "Request timed out";
    case LocalAiErrorKind::ModelNotFound: return fmt::format("Model not found: {}", detail_);
    case LocalAiErrorKind::InvalidConfig: return fmt::format("Invalid configuration: {}", detail_);
    case LocalAiErrorKind::ApiError: return fmt::format("API error ({}): {}", status_, detail_);
    case LocalAiErrorKind::Parse: return fmt::format("Parse error: {}", detail_);
    case LocalAiErrorKind::Stream: return fmt::format("Stream error: {}", detail_);
    case LocalAiErrorKind::Provider: return fmt::format("{}: {}", provider_, detail_);
  }
  return detail_;
}

std::string LocalAiError::debug() const {
  auto quoted = [](const std::string& s) { return fmt::format("{:?}", s); };
  switch (kind_) {
    case LocalAiErrorKind::NotAvailable: return fmt::format("NotAvailable({})", quoted(detail_));
    case LocalAiErrorKind::Connection: return fmt::format("Connection({})", quoted(detail_));
    case LocalAiErrorKind::Timeout: return "Timeout";
    case LocalAiErrorKind::ModelNotFound: return fmt::format("ModelNotFound {{ model_id: {} }}", quoted(detail_));
    case LocalAiErrorKind::InvalidConfig: return fmt::format("InvalidConfig({})", quoted(detail_));
    case LocalAiErrorKind::ApiError:
      return fmt::format("ApiError {{ status: {}, message: {} }}", status_, quoted(detail_));
    case LocalAiErrorKind::Parse: return fmt::format("Parse({})", quoted(detail_));
    case LocalAiErrorKind::Stream: return fmt::format("Stream({})", quoted(detail_));
    case LocalAiErrorKind::Provider:
      return fmt::format("Provider {{ provider: {}, message: {} }}", quoted(provider_), quoted(detail_));
  }
  return detail_;
}

std::optional<std::string> LocalAiError::source() const {
  if (kind_ == LocalAiErrorKind::Connection || kind_ == LocalAiErrorKind::Parse) return detail_;
  return std::nullopt;
}

}  // namespace parvix::ai
