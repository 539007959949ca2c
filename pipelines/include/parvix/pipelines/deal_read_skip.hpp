#pragma once
// The rules that keep an unchanged deal's last verdict: a compact fingerprint
// of what one read saw, and the one-sentence reason to read a deal again.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/json.hpp"
#include "parvix/pipelines/deal_read_record.hpp"
#include "parvix/pipelines/deal_read_state.hpp"

namespace parvix::pipelines::deal_read::skip {

// Stands for "no time" in a snapshot.
inline constexpr std::int64_t kNoTime = std::numeric_limits<std::int64_t>::min();

// What one read saw. Stored under "read_snapshot" in the brief's read with the
// keys "v", "read_at", "prompt_version", "method", "crm", "items",
// "last_contact_at"; read back only when every key is there with its type.
struct ReadSnapshot {
  std::string prompt_version;
  std::string method;              // short hash of the playbook
  std::string crm;                 // short hash of the deal header and its CRM record
  std::vector<std::string> items;  // one short hash per record item, oldest first
  std::int64_t read_at = 0;
  std::int64_t last_contact_at = kNoTime;
  std::uint32_t v = 1;

  static constexpr std::string_view json_name = "ReadSnapshot";
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const ReadSnapshot&) const = default;
};

// The stored form, keys in their stored order.
core::json::Value snapshot_to_json(const ReadSnapshot& snapshot);
// None when the value is not a complete snapshot: the caller then reads the
// deal.
std::optional<ReadSnapshot> snapshot_from_json(const core::json::Value& value);

struct Knobs {
  std::int64_t max_age = 0;       // seconds; at least one day
  std::int64_t recent = 0;        // seconds; window in which a new item counts
  std::int64_t silence_step = 0;  // seconds; silence is measured in these steps

  // `max_age_secs` raised to one day; PARVIX_DEAL_READ_RECENT_DAYS (default 30)
  // and PARVIX_DEAL_READ_SILENCE_STEP_DAYS (default 7) in days.
  static Knobs from_env(std::int64_t max_age_secs);
};

// SHA-256 of the parts joined by 0x1F, first 8 bytes as 16 lowercase hex
// digits.
std::string short_hash(const std::vector<std::string>& parts);

ReadSnapshot snapshot(const DealFile& record, std::string_view playbook, std::string_view prompt_version,
                      std::int64_t now);

// The reason to read the deal again; none when nothing the read depends on
// changed.
std::optional<std::string> decide(const ReadSnapshot& previous, const DealFile& record, const ReadSnapshot& current,
                                  std::int64_t now, const Knobs& knobs);

// The first commitment we owe, still open, whose due day ended after the
// previous read and by `now`.
std::optional<std::string> commitment_came_due(const state::DealState& previous_state, std::int64_t previous_read_at,
                                               std::int64_t now);

// PARVIX_DEAL_READ_SKIP_UNCHANGED: on unless exactly "0", "off" or "false".
bool enabled();

}  // namespace parvix::pipelines::deal_read::skip
