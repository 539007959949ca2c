// The analyst and demo prompts of a deal read, their version and the pending-rule switch.
#include "parvix/pipelines/deal_read_prompt.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "deal_read_switches.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/pipelines/deal_read_prompt_texts.hpp"

namespace parvix::pipelines::deal_read::prompt {

namespace {

constexpr std::string_view kVersion = "analyst/2026-09-23.1";
constexpr std::string_view kPendingSuffix = "+pending.1";
constexpr std::string_view kRecordHeading = "\n\n=== THE DEAL RECORD ===\n";
constexpr std::string_view kClosingOrder = "\nReturn the JSON object now.";
constexpr std::size_t kRecordReserve = 64 * 1024;

constexpr std::string_view kLayer1 = "\n\n=== SALES METHOD, LAYER 1: PARVIX'S DEFAULT ===\n";
constexpr std::string_view kLayer2 =
    "\n\n=== SALES METHOD, LAYER 2: THIS TEAM'S OWN FRAMEWORK AND PLAYBOOK (overrides layer 1 where they "
    "differ) ===\n";
constexpr std::string_view kLayer3 =
    "\n\n=== SALES METHOD, LAYER 3: THE REP'S INSTRUCTIONS FOR THIS DEAL (overrides layers 1 and 2) ===\n";

// A fixed text with every CR LF pair turned into LF.
std::string unix_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

const std::string& analyst_instructions() {
  static const std::string text = unix_lines(texts::kAnalystInstructions);
  return text;
}

const std::string& pending_section() {
  static const std::string text = unix_lines(texts::kPendingRule);
  return text;
}

const std::string& demo_instructions() {
  static const std::string text(core::unicode::trim_end(unix_lines(texts::kDemoInstructions)));
  return text;
}

const std::string& default_method() {
  static const std::string text(core::unicode::trim(unix_lines(texts::kDefaultMethod)));
  return text;
}

std::string_view weekday_name(unsigned weekday) {
  static constexpr std::array<std::string_view, 7> kNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                             "Thursday", "Friday", "Saturday"};
  return kNames[weekday % 7];
}

// Instructions, method and record: the part that stays the same between two
// reads of an unchanged deal.
std::string stable_part(std::string_view instructions, std::string_view section, const ReadInput& input) {
  const std::string method = method_layers(input);
  const std::string record = input.record.render();
  std::string out;
  out.reserve(std::max(instructions.size() + section.size() + kRecordReserve,
                       instructions.size() + section.size() + method.size() + kRecordHeading.size() + record.size()));
  out += instructions;
  out += section;
  out += method;
  out += kRecordHeading;
  out += record;
  return out;
}

// The newest item's age, in hours under the pending rule while under 72
// hours, else in days; nothing without items or when the newest has no time.
std::string newest_item_line(const DealFile& record, std::int64_t now, bool pending_rule) {
  if (record.items.empty() || !record.items.back().at) return {};
  const std::int64_t t = *record.items.back().at;
  const __int128 age = static_cast<__int128>(now) - t;
  const auto days = static_cast<std::int64_t>(age / 86400);
  const auto hours = static_cast<std::int64_t>(age / 3600);
  if (pending_rule && hours >= 0 && hours <= 71) {
    if (auto c = record::civil_time(t))
      return fmt::format("The newest item in the record is from {} at {:02}:{:02} UTC, {} hours ago.\n",
                         record::day(t), c->hour, c->minute, hours);
  }
  return fmt::format("The newest item in the record is from {}, {} days ago.\n", record::day(t), days);
}

}  // namespace

std::string method_layers(const ReadInput& input) {
  std::string out(kLayer1);
  out += default_method();
  if (auto playbook = core::unicode::trim(input.playbook); !playbook.empty()) {
    out += kLayer2;
    out += playbook;
  }
  if (auto instructions = core::unicode::trim(input.deal_instructions); !instructions.empty()) {
    out += kLayer3;
    out += instructions;
  }
  return out;
}

std::string today_line(std::int64_t now) {
  auto c = record::civil_time(now);
  if (!c) c = record::civil_time(0);
  return fmt::format("Today is {} ({}).\n", record::format_day(*c), weekday_name(c->weekday));
}

PromptTexts build_prompt_with(const ReadInput& input, bool pending_rule) {
  PromptTexts out;
  out.system = stable_part(analyst_instructions(), pending_rule ? std::string_view(pending_section()) : std::string_view(), input);

  std::string& user = out.user;
  user = today_line(input.now);
  if (pending_rule) {
    // Only the pending rule reasons in hours, so only it is told the time.
    auto c = record::civil_time(input.now);
    if (!c) c = record::civil_time(0);
    user += fmt::format("The time now is {:02}:{:02} UTC.\n", c->hour, c->minute);
  }
  user += newest_item_line(input.record, input.now, pending_rule);
  user += input.record.render_crm();
  user += "\n\n";
  if (auto trigger = core::unicode::trim(input.trigger); !trigger.empty())
    user += fmt::format("What just happened: {}\n\n", trigger);
  else
    user += "What just happened: nothing new. This is a scheduled full read.\n\n";
  // The previous read itself never goes into the prompt: each read stands on the record.
  user += input.has_prior_read ? "Read the deal from the record alone.\n" : "This is your first read of this deal.\n";
  user += kClosingOrder;
  return out;
}

PromptTexts build_demo_prompt(const ReadInput& input, const std::optional<state::DealState>& current_read) {
  PromptTexts out;
  out.system = stable_part(demo_instructions(), {}, input);
  out.user = today_line(input.now);
  if (current_read) {
    auto health = core::unicode::trim(current_read->health);
    out.user += fmt::format("The current read of this deal: {} Health: {}. Next step: {}\n",
                            core::unicode::trim(current_read->headline), health.empty() ? "unknown" : health,
                            core::unicode::trim(current_read->next_step.action));
  }
  out.user += kClosingOrder;
  return out;
}

std::string prompt_version(bool pending_rule) {
  std::string version(kVersion);
  if (pending_rule) version += kPendingSuffix;
  return version;
}

bool pending_rule_enabled() { return switches::on_unless_off("PARVIX_DEAL_READ_PENDING_RULE"); }

}  // namespace parvix::pipelines::deal_read::prompt
