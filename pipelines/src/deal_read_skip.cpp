// Read snapshots, their stored form and the decision to read a deal again.
#include "parvix/pipelines/deal_read_skip.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <unordered_set>

#include "deal_read_switches.hpp"
#include "parvix/core/hash.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/store/quick_search.hpp"

namespace parvix::pipelines::deal_read::skip {

namespace {

constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kDefaultRecentDays = 30;
constexpr std::int64_t kDefaultSilenceStepDays = 7;

std::string time_text(const Time& t) { return std::to_string(t.value_or(kNoTime)); }

std::string item_hash(const Item& item) {
  static constexpr std::string_view kLetters[] = {"e", "m", "n"};
  // The id is left out: inserting an older item renumbers the others without changing them.
  return short_hash({std::string(kLetters[static_cast<int>(item.kind)]), time_text(item.at), item.direction, item.from,
                     item.to, item.cc, item.subject, item.source, item.details, item.body});
}

std::string crm_hash(const DealFile& record) {
  if (!record.crm) return short_hash({record.name, record.customer, "no crm"});
  const CrmRecord& c = *record.crm;
  // The last-modified time stays out: a touch in the CRM alone is no change.
  return short_hash(
      {record.name, record.customer, c.source_system, c.stage, c.amount, time_text(c.close_date), c.owner, c.status});
}

bool counts_as_contact(const Item& item, std::int64_t now) {
  switch (item.kind) {
    case ItemKind::Email:
      return core::unicode::ascii_lower(item.direction) == "incoming";
    case ItemKind::Meeting:
      return store::contact_activity::transcript_counts_as_contact(item.source, item.body, item.at, now);
    case ItemKind::Note:
      return false;
  }
  return false;
}

std::int64_t last_contact(const DealFile& record, std::int64_t now) {
  std::int64_t latest = kNoTime;
  for (const auto& item : record.items)
    if (item.at && *item.at <= now && counts_as_contact(item, now)) latest = std::max(latest, *item.at);
  if (latest != kNoTime) return latest;
  // Without a contact-counting item the newest item of any kind stands in.
  for (const auto& item : record.items)
    if (item.at) latest = std::max(latest, *item.at);
  return latest;
}

// A day count of the switch, as seconds; the default for unset, unreadable,
// below 1 or too large.
std::int64_t days_switch(std::string_view name, std::int64_t fallback_days) {
  auto value = core::env::read(name);
  if (!value) return fallback_days * kDay;
  std::string_view v = core::unicode::trim(*value);
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  std::int64_t days = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), days);
  if (v.empty() || ec != std::errc() || end != v.data() + v.size() || days < 1 ||
      days > std::numeric_limits<std::int64_t>::max() / kDay)
    return fallback_days * kDay;
  return days * kDay;
}

std::int64_t whole_days(__int128 secs) { return static_cast<std::int64_t>(secs / kDay); }

// A due text of the form "%Y-%m-%d" as its day count since 1970-01-01.
std::optional<std::int64_t> due_day(std::string_view text) {
  auto number = [&](std::size_t max_digits) -> std::optional<std::int64_t> {
    std::size_t n = 0;
    while (n < text.size() && n < max_digits && text[n] >= '0' && text[n] <= '9') ++n;
    if (n == 0) return std::nullopt;
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + n, value);
    text.remove_prefix(n);
    return value;
  };
  auto dash = [&] {
    if (text.empty() || text.front() != '-') return false;
    text.remove_prefix(1);
    return true;
  };
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  auto year = number(6);
  if (!year || !dash()) return std::nullopt;
  auto month = number(2);
  if (!month || !dash()) return std::nullopt;
  auto day = number(2);
  if (!day || !text.empty()) return std::nullopt;
  return record::days_from_civil(negative ? -*year : *year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
}

}  // namespace

void ReadSnapshot::read_json(core::json::ObjectReader& r) {
  r.required("v", v)
      .required("read_at", read_at)
      .required("prompt_version", prompt_version)
      .required("method", method)
      .required("crm", crm)
      .required("items", items)
      .required("last_contact_at", last_contact_at);
}

void ReadSnapshot::write_json(core::json::ObjectWriter& w) const {
  w.field("v", v)
      .field("read_at", read_at)
      .field("prompt_version", prompt_version)
      .field("method", method)
      .field("crm", crm)
      .field("items", items)
      .field("last_contact_at", last_contact_at);
}

core::json::Value snapshot_to_json(const ReadSnapshot& snapshot) {
  return core::json::from_ordered(core::json::to_json(snapshot));
}

std::optional<ReadSnapshot> snapshot_from_json(const core::json::Value& value) {
  auto read = core::json::read_value<ReadSnapshot>(value, core::json::Source::Text);
  if (!read) return std::nullopt;
  return std::move(*read);
}

Knobs Knobs::from_env(std::int64_t max_age_secs) {
  Knobs k;
  k.max_age = std::max(max_age_secs, kDay);
  k.recent = days_switch("PARVIX_DEAL_READ_RECENT_DAYS", kDefaultRecentDays);
  k.silence_step = days_switch("PARVIX_DEAL_READ_SILENCE_STEP_DAYS", kDefaultSilenceStepDays);
  return k;
}

std::string short_hash(const std::vector<std::string>& parts) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += '\x1f';
    joined += parts[i];
  }
  const auto digest = core::sha256(joined);
  return core::hex_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), 8));
}

ReadSnapshot snapshot(const DealFile& record, std::string_view playbook, std::string_view prompt_version,
                      std::int64_t now) {
  ReadSnapshot s;
  s.crm = crm_hash(record);
  s.method = short_hash({std::string(playbook)});
  s.prompt_version = std::string(prompt_version);
  s.items.reserve(record.items.size());
  for (const auto& item : record.items) s.items.push_back(item_hash(item));
  s.last_contact_at = last_contact(record, now);
  s.read_at = now;
  s.v = 1;
  return s;
}

std::optional<std::string> decide(const ReadSnapshot& previous, const DealFile& record, const ReadSnapshot& current,
                                  std::int64_t now, const Knobs& knobs) {
  if (previous.v != 1) return "the last read predates this check";

  const __int128 age = static_cast<__int128>(now) - previous.read_at;
  if (age >= knobs.max_age || age < 0) return fmt::format("last read {} days ago", whole_days(age));

  if (previous.prompt_version != current.prompt_version) return "the analyst prompt changed";
  if (previous.method != current.method) return "the playbook changed";
  if (previous.crm != current.crm) return "the deal or its CRM record changed";

  const std::unordered_set<std::string_view> now_items(current.items.begin(), current.items.end());
  for (const auto& hash : previous.items)
    if (!now_items.contains(hash)) return "an item was removed or edited";

  const std::unordered_set<std::string_view> then_items(previous.items.begin(), previous.items.end());
  const __int128 recent_from = static_cast<__int128>(now) - knobs.recent;
  const std::size_t n = std::min(current.items.size(), record.items.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (then_items.contains(current.items[i])) continue;
    const Time& at = record.items[i].at;
    if (!at) return "new item dated undated";
    // An older new item is backfilled history and forces no read.
    if (*at >= recent_from) return fmt::format("new item dated {}", record::day(at));
  }

  const __int128 step = std::max<std::int64_t>(knobs.silence_step, 1);
  const bool had_contact = previous.last_contact_at != kNoTime;
  const __int128 silence_then =
      had_contact ? static_cast<__int128>(previous.read_at) - previous.last_contact_at : __int128(0);
  const __int128 steps_then = had_contact && silence_then > 0 ? silence_then / step : 0;
  const __int128 silence_now =
      current.last_contact_at != kNoTime ? static_cast<__int128>(now) - current.last_contact_at : __int128(0);
  const __int128 steps_now = silence_now > 0 ? silence_now / step : 0;
  if (steps_now > steps_then)
    return fmt::format("customer silent {} days (was {} at the last read)", whole_days(silence_now),
                       whole_days(std::max<__int128>(silence_then, 0)));
  return std::nullopt;
}

std::optional<std::string> commitment_came_due(const state::DealState& previous_state, std::int64_t previous_read_at,
                                               std::int64_t now) {
  for (const auto& c : previous_state.commitments) {
    if (c.owner != "us" || c.status != "open") continue;
    const std::string_view due = core::unicode::trim(c.due);
    auto day = due_day(due);
    if (!day) continue;
    // The due day is over at the next UTC midnight.
    const __int128 end_of_day = (static_cast<__int128>(*day) + 1) * kDay;
    if (end_of_day > previous_read_at && end_of_day <= now)
      return fmt::format("a commitment we owe passed its due date ({})", due);
  }
  return std::nullopt;
}

bool enabled() { return switches::on_unless_off("PARVIX_DEAL_READ_SKIP_UNCHANGED"); }

}  // namespace parvix::pipelines::deal_read::skip
