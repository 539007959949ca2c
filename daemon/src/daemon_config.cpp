#include "parvix/daemon/daemon_config.hpp"

#include <algorithm>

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

void DaemonConfig::read_json(core::json::ObjectReader& r) {
  r.defaulted("poll_interval_secs", poll_interval_secs)
      .defaulted("deep_pass_interval_secs", deep_pass_interval_secs)
      .defaulted("max_llm_calls_per_deep", max_llm_calls_per_deep)
      .defaulted("max_emails_shallow", max_emails_shallow)
      .defaulted("max_emails_deep", max_emails_deep)
      .defaulted("default_model_id", default_model_id)
      .defaulted("default_cloud_url", default_cloud_url)
      .defaulted("context_max_emails", context_max_emails)
      .defaulted("context_lookback_days", context_lookback_days)
      .defaulted("context_max_cloud_chunks", context_max_cloud_chunks)
      .defaulted("context_max_transcript_chars", context_max_transcript_chars)
      .defaulted("stalled_days_threshold", stalled_days_threshold);
}

void DaemonConfig::write_json(core::json::ObjectWriter& w) const {
  w.field("poll_interval_secs", poll_interval_secs)
      .field("deep_pass_interval_secs", deep_pass_interval_secs)
      .field("max_llm_calls_per_deep", max_llm_calls_per_deep)
      .field("max_emails_shallow", max_emails_shallow)
      .field("max_emails_deep", max_emails_deep)
      .field("default_model_id", default_model_id)
      .field("default_cloud_url", default_cloud_url)
      .field("context_max_emails", context_max_emails)
      .field("context_lookback_days", context_lookback_days)
      .field("context_max_cloud_chunks", context_max_cloud_chunks)
      .field("context_max_transcript_chars", context_max_transcript_chars)
      .field("stalled_days_threshold", stalled_days_threshold);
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
