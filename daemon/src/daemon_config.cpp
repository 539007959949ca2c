#include "parvix/daemon/daemon_config.hpp"

#include <algorithm>
#include <array>
#include <functional>

#include "parvix/core/app_data.hpp"
#include "parvix/core/clock.hpp"
#include "parvix/core/platform_token.hpp"
#include "parvix/core/unicode.hpp"

namespace parvix::daemon {

std::string default_model_id() { return "llama3.2:latest"; }
std::string default_cloud_url() { return std::string(core::config::kDefaultCloudBaseUrl); }

DaemonConfig DaemonConfig::load() {
  return core::config::load_json_config<DaemonConfig>("daemon_config.json").value_or(DaemonConfig{});
}

std::string describe_cloud_auth_source(const core::Clock& clock) {
  namespace pt = core::platform_token;
  if (pt::platform_auth_disabled_by_env())
    return "legacy (platform hand-off disabled by PARVIX_DAEMON_PLATFORM_AUTH)";
  auto token = pt::load_projected_platform_token_from(core::config::get_app_data_dir());
  if (!token) return "legacy (no projected platform token; app has not written one yet)";
  std::int64_t now = std::max<std::int64_t>(clock.unix_seconds(), 0);
  // now < expires_at - 60, written so a very small expires_at cannot overflow.
  bool fresh = !core::unicode::trim(token->access_token).empty() && now + 60 < token->expires_at;
  if (fresh) return "platform (projected by app)";
  return "legacy (projected platform token is stale — launch the app to refresh)";
}

}  // namespace parvix::daemon

namespace parvix::core::json {

namespace {

// The keys in declared order, each with the reader of its field.
template <class T>
std::pair<std::string_view, std::function<CoreResult<void>(const Value&, const ReadContext&, daemon::DaemonConfig&)>>
field(std::string_view key, T daemon::DaemonConfig::*member) {
  return {key, [member](const Value& v, const ReadContext& ctx, daemon::DaemonConfig& c) -> CoreResult<void> {
            auto r = Codec<T>::read(v, ctx);
            if (!r) return std::unexpected(r.error());
            c.*member = std::move(*r);
            return {};
          }};
}

const auto& fields() {
  using C = daemon::DaemonConfig;
  static const std::array kFields{
      field("poll_interval_secs", &C::poll_interval_secs),
      field("deep_pass_interval_secs", &C::deep_pass_interval_secs),
      field("max_llm_calls_per_deep", &C::max_llm_calls_per_deep),
      field("max_emails_shallow", &C::max_emails_shallow),
      field("max_emails_deep", &C::max_emails_deep),
      field("default_model_id", &C::default_model_id),
      field("default_cloud_url", &C::default_cloud_url),
      field("context_max_emails", &C::context_max_emails),
      field("context_lookback_days", &C::context_lookback_days),
      field("context_max_cloud_chunks", &C::context_max_cloud_chunks),
      field("context_max_transcript_chars", &C::context_max_transcript_chars),
      field("stalled_days_threshold", &C::stalled_days_threshold),
  };
  return kFields;
}

}  // namespace

CoreResult<daemon::DaemonConfig> Codec<daemon::DaemonConfig>::read(const Value& v, const ReadContext& ctx) {
  daemon::DaemonConfig out;
  const auto& table = fields();
  if (v.is_array()) {
    if (v.size() > table.size())
      return fail(fmt::format("invalid length {}, expected struct DaemonConfig with {} elements", v.size(), table.size()));
    for (std::size_t i = 0; i < v.size(); ++i)
      if (auto r = table[i].second(v[i], ctx, out); !r) return std::unexpected(r.error());
    return out;
  }
  ObjectReader reader(v, ctx, "DaemonConfig");
  for (const auto& [key, read] : table) {
    const Value* item = reader.lookup(key);
    if (!reader.ok()) break;
    if (!item) continue;
    if (auto r = read(*item, ctx, out); !r) return std::unexpected(r.error());
  }
  if (auto err = reader.take_error()) return std::unexpected(std::move(*err));
  return out;
}

Ordered Codec<daemon::DaemonConfig>::write(const daemon::DaemonConfig& c) {
  ObjectWriter w;
  w.field("poll_interval_secs", c.poll_interval_secs)
      .field("deep_pass_interval_secs", c.deep_pass_interval_secs)
      .field("max_llm_calls_per_deep", c.max_llm_calls_per_deep)
      .field("max_emails_shallow", c.max_emails_shallow)
      .field("max_emails_deep", c.max_emails_deep)
      .field("default_model_id", c.default_model_id)
      .field("default_cloud_url", c.default_cloud_url)
      .field("context_max_emails", c.context_max_emails)
      .field("context_lookback_days", c.context_lookback_days)
      .field("context_max_cloud_chunks", c.context_max_cloud_chunks)
      .field("context_max_transcript_chars", c.context_max_transcript_chars)
      .field("stalled_days_threshold", c.stalled_days_threshold);
  return w.take();
}

}  // namespace parvix::core::json
