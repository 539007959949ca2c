#include "parvix/daemon/daemon_config.hpp"

#include <array>
#include <functional>

#include "parvix/core/app_data.hpp"

namespace parvix::daemon {

std::string default_model_id() { return "llama3.2:latest"; }
std::string default_cloud_url() { return std::string(core::config::kDefaultCloudBaseUrl); }

DaemonConfig DaemonConfig::load() {
  return core::config::load_json_config<DaemonConfig>("daemon_config.json").value_or(DaemonConfig{});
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
