#pragma once
// daemon_config.json: the daemon's tuning values. Optional, never written by the
// daemon; a file that cannot be used in full counts as absent.
#include <cstdint>
#include <string>
#include <string_view>

#include "parvix/core/clock.hpp"
#include "parvix/core/json.hpp"

namespace parvix::daemon {

std::string default_model_id();
std::string default_cloud_url();

struct DaemonConfig {
  std::uint64_t poll_interval_secs = 60;
  std::uint64_t deep_pass_interval_secs = 300;
  std::uint32_t max_llm_calls_per_deep = 200;
  std::uint32_t max_emails_shallow = 1000;
  std::uint32_t max_emails_deep = 100;
  std::string default_model_id = daemon::default_model_id();
  std::string default_cloud_url = daemon::default_cloud_url();
  std::uint64_t context_max_emails = 10;
  std::int32_t context_lookback_days = 14;
  std::uint64_t context_max_cloud_chunks = 5;
  std::uint64_t context_max_transcript_chars = 4000;
  std::int64_t stalled_days_threshold = 14;

  // Reads the file anew; any trouble gives the defaults.
  static DaemonConfig load();
  bool operator==(const DaemonConfig&) const = default;

  // An object by key, or an array of the values in declared order.
  static constexpr std::string_view json_name = "DaemonConfig";
  static constexpr bool json_array_form = true;
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
};

// Which credential the daemon uses towards the cloud service, in one line.
std::string describe_cloud_auth_source(const core::Clock& clock = core::system_clock());

}  // namespace parvix::daemon
