#pragma once
// The one error type of every model back end, with its fixed display texts.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "parvix/core/error.hpp"

namespace parvix::ai {

enum class LocalAiErrorKind : std::uint8_t {
  NotAvailable,
  Connection,
  Timeout,
  ModelNotFound,
  InvalidConfig,
  ApiError,
  Parse,
  Stream,
  Provider,
};

class LocalAiError {
 public:
  static LocalAiError not_available(std::string text);
  // The HTTP client's error text; it is also the error's source.
  static LocalAiError connection(std::string client_error);
  template <class Kind>
  static LocalAiError connection(const core::LayerError<Kind>& client_error) {
    return connection(client_error.text());
  }
  static LocalAiError timeout();
  static LocalAiError model_not_found(std::string model_id);
  static LocalAiError invalid_config(std::string text);
  static LocalAiError api_error(std::uint16_t status, std::string message);
  // The JSON reader's error text; it is also the error's source.
  static LocalAiError parse(std::string json_error);
  static LocalAiError parse(const core::CoreError& json_error);
  static LocalAiError stream(std::string text);
  static LocalAiError provider(std::string provider, std::string message);

  LocalAiErrorKind kind() const { return kind_; }
  // The kind's text payload: the not-available, configuration or stream text,
  // the client or JSON error, the missing model's id, or the API or provider message.
  const std::string& detail() const { return detail_; }
  const std::string& model_id() const { return detail_; }
  const std::string& message() const { return detail_; }
  std::uint16_t status() const { return status_; }
  const std::string& provider_name() const { return provider_; }

  // The display form ("API error (404): x", "Request timed out", ...).
  std::string text() const;
  // The kind by name with its fields, for diagnostics.
  std::string debug() const;
  // The failure underneath: present for Connection and Parse only.
  std::optional<std::string> source() const;

  bool operator==(const LocalAiError&) const = default;

 private:
  LocalAiError(LocalAiErrorKind kind, std::string detail, std::uint16_t status = 0, std::string provider = {})
      : kind_(kind), detail_(std::move(detail)), status_(status), provider_(std::move(provider)) {}

  LocalAiErrorKind kind_;
  std::string detail_;
  std::uint16_t status_ = 0;
  std::string provider_;
};

template <class T>
using AiResult = std::expected<T, LocalAiError>;

inline std::unexpected<LocalAiError> fail(LocalAiError e) { return std::unexpected(std::move(e)); }

}  // namespace parvix::ai

template <>
struct fmt::formatter<parvix::ai::LocalAiError> : fmt::formatter<std::string_view> {
  auto format(const parvix::ai::LocalAiError& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.text(), ctx);
  }
};
