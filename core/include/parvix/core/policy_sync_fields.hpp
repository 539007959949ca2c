#pragma once
// Field readers of the tenant policy fetched from the cloud service.
#include <cstdint>
#include <optional>
#include <string_view>

#include "parvix/core/json.hpp"

namespace parvix::core::policy_sync {

// A limit with three states: absent (the key is missing), present without a
// value (null) and present with a value (an integer from 0 to 2^32 - 1).
using DoubleOption = std::optional<std::optional<std::uint32_t>>;

// Reads the value of a present key: null gives present without a value; an
// integer out of range is an invalid value; a fraction, exponent, string,
// boolean, array or object is an invalid type.
CoreResult<std::optional<std::uint32_t>> double_option(const json::Value& value, const json::ReadContext& ctx);

// Reads `key` into `out`: a missing key leaves `out` as it is (absent by
// default); a present key sets the outer level.
json::ObjectReader& read_double_option(json::ObjectReader& r, std::string_view key, DoubleOption& out);

}  // namespace parvix::core::policy_sync
