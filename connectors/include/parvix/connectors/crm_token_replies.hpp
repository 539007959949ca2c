#pragma once
// Replies of the CRM token endpoints and HubSpot's search paging, read
// strictly: other keys are ignored, a missing required key or a value of the
// wrong type rejects the whole reply.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "parvix/core/json.hpp"

namespace parvix::connectors {

namespace json = core::json;

// Clio's answer to the authorization-code exchange and to a refresh.
struct ClioTokenResponse {
  std::string access_token;
  std::string token_type;
  std::int64_t expires_in = 0;
  std::optional<std::string> refresh_token;

  static constexpr std::string_view json_name = "ClioTokenResponse";
  void read_json(json::ObjectReader& r) {
    r.required("access_token", access_token)
        .required("token_type", token_type)
        .required("expires_in", expires_in)
        .optional("refresh_token", refresh_token);
  }
};

// HubSpot's answer to the authorization-code exchange and to a refresh.
struct HubSpotTokenResponse {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::uint64_t> expires_in;
  std::optional<std::string> token_type;

  static constexpr std::string_view json_name = "HubSpotTokenResponse";
  void read_json(json::ObjectReader& r) {
    r.required("access_token", access_token)
        .optional("refresh_token", refresh_token)
        .optional("expires_in", expires_in)
        .optional("token_type", token_type);
  }
};

struct HubSpotPagingNext {
  std::string after;  // the cursor of the next page

  static constexpr std::string_view json_name = "HubSpotPagingNext";
  void read_json(json::ObjectReader& r) { r.required("after", after); }
};

// The "paging" member of a HubSpot search reply.
struct HubSpotPaging {
  std::optional<HubSpotPagingNext> next;

  static constexpr std::string_view json_name = "HubSpotPaging";
  void read_json(json::ObjectReader& r) { r.optional("next", next); }
};

}  // namespace parvix::connectors
