#pragma once
// The error of every CRM connector operation, shown to users by its display text.
#include <cstdint>
#include <string>

#include "parvix/core/error.hpp"
#include "parvix/core/http_client.hpp"

namespace parvix::connectors {

enum class ConnectorErrorKind { Authentication, Api, RateLimited, Configuration, Network, Parse, InvalidResponse };

struct ConnectorError {
  ConnectorErrorKind kind = ConnectorErrorKind::Network;
  std::string message;                 // the variant's text (for Api: the body)
  std::uint16_t status = 0;            // Api only
  std::uint64_t retry_after_secs = 0;  // RateLimited only

  static ConnectorError authentication(std::string message);
  static ConnectorError api(std::uint16_t status, std::string message);
  static ConnectorError rate_limited(std::uint64_t retry_after_secs);
  static ConnectorError configuration(std::string message);
  static ConnectorError network(std::string message);
  static ConnectorError parse(std::string message);
  static ConnectorError invalid_response(std::string message);
  // Every HTTP client failure (connect, time-out, body read or decode) is a
  // network error carrying the client error's display text.
  static ConnectorError from(const core::http::HttpError& error);

  // "Authentication failed: …", "API error: 404 - …", "Rate limited: retry after 30s",
  // "Configuration error: …", "Network error: …", "Parse error: …", "Invalid response: …".
  std::string text() const;
};

}  // namespace parvix::connectors
