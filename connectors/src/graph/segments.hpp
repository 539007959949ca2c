#pragma once
// Ids and names as URL path segments for the Graph client.
#include <string_view>

#include <fmt/format.h>

#include "parvix/connectors/graph/client.hpp"
#include "parvix/core/url.hpp"

namespace parvix::connectors::graph {

// The percent-encoded segment, or the HTTP kind of GraphError for an id that cannot be one.
inline GraphResult<std::string> id_segment(std::string_view what, std::string_view raw) {
  auto s = core::url::path_segment(raw);
  if (!s)
    return std::unexpected(GraphError::from_http(core::http::HttpError(
        core::http::HttpErrorKind::InvalidUrl, fmt::format("invalid {}: {}", what, s.error().message))));
  return std::move(*s);
}

}  // namespace parvix::connectors::graph
