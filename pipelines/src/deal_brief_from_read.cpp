// The Deal Brief built from a deal read.
#include "parvix/pipelines/deal_brief_from_read.hpp"

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "parvix/core/unicode.hpp"
#include "parvix/pipelines/deal_read_stage_token.hpp"

namespace parvix::pipelines::deal_brief {

namespace {

// The stored read is built with ascending keys, the order of its stored form.
using Value = core::json::Sorted;
using deal_read::state::DealState;
using deal_read::state::Point;

std::string trimmed(std::string_view text) { return std::string(core::unicode::trim(text)); }

std::string brief_direction(const DealState& s) {
  if (s.health == "lost") return "lost";
  if (s.health == "won") return "won";
  if (s.direction == "slipping") return "slipping";
  if (s.direction == "improving") return "gaining";
  return "steady";
}

std::string brief_verdict(const DealState& s) {
  std::string verdict = trimmed(s.headline);
  const std::string reason = trimmed(s.forecast.reason);
  if (!reason.empty()) verdict = trimmed(verdict + " " + reason);
  return verdict;
}

double overall_confidence(const DealState& s) {
  if (s.confidence == "low") return 3.0;
  if (s.confidence == "high") return 8.0;
  return 5.0;
}

// The first verified reference as `E002: "quote"`; empty when none verified.
std::string evidence_line(const Point& p) {
  for (const auto& ref : p.evidence)
    if (ref.verified) return fmt::format("{}: \"{}\"", ref.item, trimmed(ref.quote));
  return {};
}

agents::DealBriefSignal signal_of(const Point& p, std::string severity) {
  return agents::DealBriefSignal{p.point, std::move(severity), evidence_line(p)};
}

std::vector<agents::DealBriefSignal> hurting_lines(const std::vector<Point>& points) {
  bool any_severity = false;
  for (const auto& p : points) any_severity = any_severity || !p.severity.empty();
  std::vector<agents::DealBriefSignal> out;
  out.reserve(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    // Unranked risks: the first leads.
    std::string severity = any_severity ? (points[i].severity.empty() ? "medium" : points[i].severity)
                                        : (i == 0 ? "high" : "medium");
    out.push_back(signal_of(points[i], std::move(severity)));
  }
  return out;
}

Value ref_value(const deal_read::state::Ref& ref) {
  Value out = Value::object();
  out["item"] = ref.item;
  out["quote"] = ref.quote;
  out["verified"] = ref.verified;
  return out;
}

Value grounding_value(const deal_read::evidence::Grounding& g) {
  Value out = Value::object();
  out["refs"] = g.refs;
  out["verified"] = g.verified;
  out["claims"] = g.claims;
  out["unsupported_claims"] = g.unsupported_claims;
  out["relocated"] = g.relocated;
  if (!g.misses.empty()) {
    Value misses = Value::array();
    for (const auto& ref : g.misses) misses.push_back(ref_value(ref));
    out["misses"] = std::move(misses);
  }
  return out;
}

Value stored_read(const deal_read::ReadOutcome& read, std::int64_t now) {
  Value dropped = Value::object();
  dropped["duplicates"] = read.duplicates;
  dropped["calendar_invites"] = read.calendar_invites;
  dropped["empty"] = read.empty;
  dropped["meeting_duplicates"] = read.meeting_duplicates;

  Value out = Value::object();
  out["state"] = deal_read::state::state_to_json(read.state);
  out["grounding"] = grounding_value(read.grounding);
  out["prompt_version"] = read.prompt_version;
  out["model"] = read.model;
  out["items_read"] = read.items_read;
  out["dropped"] = std::move(dropped);
  out["file_hash"] = read.file_hash;
  out["read_at"] = now;
  return out;
}

}  // namespace

agents::DealBriefReport brief_from_read(const deal_read::ReadOutcome& read,
                                        const std::optional<agents::DealBriefReport>& prior, std::int64_t now) {
  const DealState& s = read.state;
  agents::DealBriefReport brief;
  brief.direction = brief_direction(s);
  brief.win_probability = static_cast<double>(s.win_probability);
  // A won deal keeps its number even when the CRM date was unrealistic.
  const bool late = s.health != "won" && s.forecast.crm_date_realistic == "no";
  brief.on_time_probability = late ? 0.0 : brief.win_probability;
  brief.verdict = brief_verdict(s);
  brief.overall_confidence = overall_confidence(s);
  brief.stage = deal_read::stage_token(s).value_or("");

  brief.helping.reserve(s.whats_helping.size());
  for (const auto& p : s.whats_helping) brief.helping.push_back(signal_of(p, ""));
  brief.hurting = hurting_lines(s.whats_hurting);

  brief.gaps_and_risks = s.open_questions;
  if (std::string action = trimmed(s.next_step.action); !action.empty()) brief.next_steps.push_back(std::move(action));

  if (prior && prior->demo_prep_at) {
    brief.snapshot = prior->snapshot;
    brief.demo_flow = prior->demo_flow;
    brief.positioning = prior->positioning;
    brief.demo_prep_at = prior->demo_prep_at;
  }

  brief.coverage_note = fmt::format(
      "Analyzed {} emails, {} meeting transcripts and {} rep notes \u2014 the whole record, read in full ({}).",
      read.emails_read, read.transcripts_read, read.notes_read, read.model);
  brief.corpus_emails = read.emails_read;
  brief.corpus_calls = read.transcripts_read;
  brief.corpus_read_all = true;
  brief.corpus_est_tokens = read.prompt_chars / 4;
  brief.generated_at = now;
  brief.deal_read = core::json::Value(stored_read(read, now));
  return brief;
}

std::optional<DealState> read_state_of(const agents::DealBriefReport& brief) {
  if (!brief.deal_read || !brief.deal_read->is_object()) return std::nullopt;
  auto it = brief.deal_read->find("state");
  if (it == brief.deal_read->end()) return std::nullopt;
  auto state = deal_read::state::read_state(*it);
  if (!state) return std::nullopt;
  return std::move(*state);
}

void apply_read_next_step(agents::NextStepAction& action, const DealState& state) {
  if (std::string owner = trimmed(state.next_step.owner); !owner.empty()) action.owner = std::move(owner);
  if (std::string due = trimmed(state.next_step.by_when); !due.empty()) action.due = std::move(due);
  if (std::string why = trimmed(state.next_step.why); !why.empty()) action.rationale = std::move(why);
  if (state.follow_up_draft) {
    if (std::string body = trimmed(state.follow_up_draft->body); !body.empty()) {
      action.kind = "email";
      action.exact_text = std::move(body);
    }
  }
}

}  // namespace parvix::pipelines::deal_brief
