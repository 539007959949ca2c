#include "parvix/core/policy_sync_fields.hpp"

namespace parvix::core::policy_sync {

CoreResult<std::optional<std::uint32_t>> double_option(const json::Value& value, const json::ReadContext& ctx) {
  if (value.is_null()) return std::optional<std::uint32_t>{};
  auto n = json::Codec<std::uint32_t>::read(value, ctx);
  if (!n) return std::unexpected(n.error());
  return std::optional<std::uint32_t>(*n);
}

json::ObjectReader& read_double_option(json::ObjectReader& r, std::string_view key, DoubleOption& out) {
  const json::Value* v = r.lookup(key);
  if (!r.ok() || !v) return r;
  auto read = double_option(*v, r.context());
  if (!read) return r.set_error(read.error().message);
  out = *read;
  return r;
}

}  // namespace parvix::core::policy_sync
