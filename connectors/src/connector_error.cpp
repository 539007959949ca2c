// Connector error variants and their display texts.
#include "parvix/connectors/connector_error.hpp"

#include <fmt/format.h>

namespace parvix::connectors {

namespace {
ConnectorError make(ConnectorErrorKind kind, std::string message) {
  ConnectorError e;
  e.kind = kind;
  e.message = std::move(message);
  return e;
}
}  // namespace

ConnectorError ConnectorError::authentication(std::string m) { return make(ConnectorErrorKind::Authentication, std::move(m)); }
ConnectorError ConnectorError::api(std::uint16_t status, std::string m) {
  auto e = make(ConnectorErrorKind::Api, std::move(m));
  e.status = status;
  return e;
}
ConnectorError ConnectorError::rate_limited(std::uint64_t secs) {
  auto e = make(ConnectorErrorKind::RateLimited, {});
  e.retry_after_secs = secs;
  return e;
}
ConnectorError ConnectorError::configuration(std::string m) { return make(ConnectorErrorKind::Configuration, std::move(m)); }
ConnectorError ConnectorError::network(std::string m) { return make(ConnectorErrorKind::Network, std::move(m)); }
ConnectorError ConnectorError::parse(std::string m) { return make(ConnectorErrorKind::Parse, std::move(m)); }
ConnectorError ConnectorError::invalid_response(std::string m) {
  return make(ConnectorErrorKind::InvalidResponse, std::move(m));
}
ConnectorError ConnectorError::from(const core::http::HttpError& error) { return network(error.message); }

std::string ConnectorError::text() const {
  switch (kind) {
    case ConnectorErrorKind::Authentication: return "Authentication failed: " + message;
    case ConnectorErrorKind::Api: return fmt::format("API error: {} - {}", status, message);
    case ConnectorErrorKind::RateLimited: return fmt::format("Rate limited: retry after {}s", retry_after_secs);
    case ConnectorErrorKind::Configuration: return "Configuration error: " + message;
    case ConnectorErrorKind::Network: return "Network error: " + message;
    case ConnectorErrorKind::Parse: return "Parse error: " + message;
    case ConnectorErrorKind::InvalidResponse: return "Invalid response: " + message;
  }
  return message;
}

}  // namespace parvix::connectors
