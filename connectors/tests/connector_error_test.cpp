#include "parvix/connectors/connector_error.hpp"

#include <gtest/gtest.h>

namespace parvix::connectors {
namespace {

TEST(ConnectorError, DisplayTexts) {
  EXPECT_EQ(ConnectorError::authentication("expired").text(), "Authentication failed: expired");
  EXPECT_EQ(ConnectorError::api(404, "not found").text(), "API error: 404 - not found");
  EXPECT_EQ(ConnectorError::rate_limited(30).text(), "Rate limited: retry after 30s");
  EXPECT_EQ(ConnectorError::configuration("x").text(), "Configuration error: x");
  EXPECT_EQ(ConnectorError::parse("y").text(), "Parse error: y");
  EXPECT_EQ(ConnectorError::invalid_response("z").text(), "Invalid response: z");
}

TEST(ConnectorError, EveryHttpClientFailureIsANetworkError) {
  for (auto kind : {core::http::HttpErrorKind::Timeout, core::http::HttpErrorKind::Connect,
                    core::http::HttpErrorKind::Decode, core::http::HttpErrorKind::TooLarge}) {
    core::http::HttpError err(kind, "operation timed out for GET https://h/x: slow", "slow");
    auto e = ConnectorError::from(err);
    EXPECT_EQ(e.kind, ConnectorErrorKind::Network);
    EXPECT_EQ(e.text(), "Network error: operation timed out for GET https://h/x: slow");
  }
}

}  // namespace
}  // namespace parvix::connectors
