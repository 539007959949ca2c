// The verdict brief text of the chat prompt.
#include "parvix/pipelines/chat_retrieval_verdict_brief.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "parvix/core/json.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/pipelines/chat_retrieval_text.hpp"

namespace parvix::pipelines::chat::retrieval::types {

namespace {

using core::json::Value;

constexpr std::int64_t kStaleAfterSeconds = 172799;

const Value* member(const Value& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string_view> string_member(const Value& object, std::string_view key) {
  const Value* v = member(object, key);
  if (!v || !v->is_string()) return std::nullopt;
  return std::string_view(v->get_ref<const std::string&>());
}

std::optional<double> number_member(const Value& object, std::string_view key) {
  const Value* v = member(object, key);
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

// An integer that fits a signed 64-bit value; floats and larger values count as missing.
std::optional<std::int64_t> i64_member(const Value& object, std::string_view key) {
  const Value* v = member(object, key);
  if (!v || !v->is_number_integer()) return std::nullopt;
  if (v->is_number_unsigned()) {
    const auto u = v->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  return v->get<std::int64_t>();
}

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out))
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  return out;
}

void labelled_block(std::string& out, std::string_view label, std::string_view text, std::size_t limit) {
  auto trimmed = core::unicode::trim(text);
  if (trimmed.empty()) return;
  out += fmt::format("{}: {}\n", label, core::unicode::prefix_chars(trimmed, limit));
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

// Trimmed labels of the factor objects; with `with_severity`, "label (severity)".
std::vector<std::string> factor_labels(const Value& brief, std::string_view key, bool with_severity) {
  std::vector<std::string> out;
  const Value* list = member(brief, key);
  if (!list || !list->is_array()) return out;
  for (const auto& item : *list) {
    if (!item.is_object()) continue;
    auto label = string_member(item, "label");
    if (!label) continue;
    auto trimmed = core::unicode::trim(*label);
    if (trimmed.empty()) continue;
    auto severity = with_severity ? string_member(item, "severity") : std::nullopt;
    auto sev = severity ? core::unicode::trim(*severity) : std::string_view{};
    out.push_back(sev.empty() ? std::string(trimmed) : fmt::format("{} ({})", trimmed, sev));
  }
  return out;
}

std::vector<std::string> numbered_next_steps(const Value& brief) {
  std::vector<std::string> out;
  const Value* list = member(brief, "next_steps");
  if (!list || !list->is_array()) return out;
  for (const auto& item : *list) {
    if (!item.is_string()) continue;
    auto trimmed = core::unicode::trim(item.get_ref<const std::string&>());
    if (!trimmed.empty()) out.push_back(fmt::format("{}) {}", out.size() + 1, trimmed));
  }
  return out;
}

std::string age_text(std::int64_t days) {
  if (days == 0) return "today";
  if (days == 1) return "1 day ago";
  return fmt::format("{} days ago", days);
}

}  // namespace

std::optional<std::string> render_verdict_brief_text(std::string_view content_json, std::int64_t now) {
  auto doc = core::json::parse(content_json);
  if (!doc || !doc->root.is_object()) return std::nullopt;
  const Value* brief = member(doc->root, "brief");
  if (!brief || !brief->is_object()) return std::nullopt;
  auto verdict = string_member(*brief, "verdict");
  if (!verdict || core::unicode::trim(*verdict).empty()) return std::nullopt;

  std::string out;
  std::vector<std::string> header;
  std::optional<std::int64_t> stale_days;
  if (auto generated_at = i64_member(*brief, "generated_at")) {
    const std::int64_t age = saturating_sub(now, *generated_at);
    const std::int64_t days = std::max<std::int64_t>(age, 0) / 86400;
    header.push_back(fmt::format("As of: {} ({})", format_unix_timestamp(*generated_at), age_text(days)));
    if (age > kStaleAfterSeconds) stale_days = days;
  }
  if (auto stage = string_member(*brief, "stage"); stage && !stage->empty())
    header.push_back(fmt::format("Stage: {}", *stage));
  if (auto direction = string_member(*brief, "direction"); direction && !direction->empty())
    header.push_back(fmt::format("Direction: {}", *direction));
  if (auto win = number_member(*brief, "win_probability")) header.push_back(fmt::format("Win: {:.0f}%", *win));
  if (auto on_time = number_member(*brief, "on_time_probability"))
    header.push_back(fmt::format("On-time: {:.0f}%", *on_time));
  if (!header.empty()) out += join(header, " \u00b7 ") + "\n";

  if (stale_days)
    out += fmt::format(
        "NOTE: this brief is a SNAPSHOT from {} day(s) ago. Anything time-relative in it (\"today\", \"this week\", "
        "days-of-silence counts, close-date proximity) described THAT moment, not now \u2014 restate such claims "
        "relative to the brief's date, and use the live activity lines above for current recency.\n",
        *stale_days);

  labelled_block(out, "Verdict", *verdict, 700);
  if (auto snapshot = string_member(*brief, "snapshot")) labelled_block(out, "Snapshot", *snapshot, 400);
  if (auto helping = factor_labels(*brief, "helping", false); !helping.empty())
    out += fmt::format("Helping: {}\n", join(helping, "; "));
  if (auto hurting = factor_labels(*brief, "hurting", true); !hurting.empty())
    out += fmt::format("Hurting: {}\n", join(hurting, "; "));
  if (auto steps = numbered_next_steps(*brief); !steps.empty())
    out += fmt::format("Next steps: {}\n", join(steps, " "));
  if (auto coverage = string_member(*brief, "coverage_note")) labelled_block(out, "Coverage", *coverage, 200);
  return out;
}

}  // namespace parvix::pipelines::chat::retrieval::types
