// The deal state's vocabularies and their canonicalisation.
#include "parvix/pipelines/deal_read_state.hpp"

#include "parvix/core/unicode.hpp"

namespace parvix::pipelines::deal_read::state {

Vocabulary vocab(std::initializer_list<VocabEntry> entries) {
  Vocabulary out;
  for (const auto& entry : entries) {
    out.emplace(std::string(entry.canonical), std::string(entry.canonical));
    for (auto key : entry.keys) out.emplace(std::string(key), std::string(entry.canonical));
  }
  return out;
}

std::string one_of(std::string_view value, const Vocabulary& vocabulary, std::string_view fallback) {
  std::string key = core::unicode::to_lower_no_final_sigma(core::unicode::trim(value));
  // Runs are not collapsed: two spaces give two underscores and match nothing.
  for (auto& ch : key)
    if (ch == ' ' || ch == '-') ch = '_';
  auto it = vocabulary.find(key);
  return it != vocabulary.end() ? it->second : std::string(fallback);
}

const Vocabulary& health_vocabulary() {
  static const Vocabulary v = vocab({
      {"on_track", {"on_track", "healthy", "good", "green", "on_plan", "strong"}},
      {"at_risk", {"at_risk", "risk", "amber", "yellow", "slipping_away", "concerning"}},
      {"stalled", {"stalled", "stuck", "dormant", "frozen", "quiet", "stagnant"}},
      {"lost", {"lost", "closed_lost", "dead", "red", "no_decision"}},
      {"won", {"won", "closed_won", "signed", "closed"}},
  });
  return v;
}

const Vocabulary& direction_vocabulary() {
  static const Vocabulary v = vocab({
      {"improving", {"improving", "up", "positive", "better", "accelerating", "gaining"}},
      {"steady", {"steady", "flat", "stable", "unchanged", "neutral", "holding"}},
      {"slipping", {"slipping", "down", "worsening", "declining", "negative", "deteriorating"}},
  });
  return v;
}

const Vocabulary& confidence_vocabulary() {
  static const Vocabulary v = vocab({
      {"high", {"high", "strong", "confident"}},
      {"medium", {"medium", "moderate", "mixed", "fair"}},
      {"low", {"low", "weak", "thin", "limited"}},
  });
  return v;
}

const Vocabulary& crm_date_realistic_vocabulary() {
  static const Vocabulary v = vocab({
      {"yes", {"yes", "true", "realistic", "achievable", "on_track"}},
      {"no", {"no", "false", "unrealistic", "impossible", "not_realistic"}},
      {"unknown", {"unknown", "unclear", "unsure", "maybe"}},
  });
  return v;
}

const Vocabulary& stance_vocabulary() {
  static const Vocabulary v = vocab({
      {"champion", {"champion", "advocate", "sponsor"}},
      {"supporter", {"supporter", "supportive", "positive", "ally", "coach", "friendly"}},
      {"neutral", {"neutral", "undecided", "evaluator", "observer"}},
      {"sceptic", {"sceptic", "skeptic", "sceptical", "skeptical", "doubtful", "critic"}},
      {"blocker", {"blocker", "blocking", "opposed", "detractor", "gatekeeper"}},
      {"unknown", {"unknown", "unclear", ""}},
  });
  return v;
}

const Vocabulary& severity_vocabulary() {
  static const Vocabulary v = vocab({
      {"high", {"high", "critical", "severe", "major"}},
      {"medium", {"medium", "moderate", "med"}},
      {"low", {"low", "minor"}},
  });
  return v;
}

const Vocabulary& commitment_owner_vocabulary() {
  static const Vocabulary v = vocab({
      {"us", {"us", "we", "ours", "our_side", "seller", "vendor", "parvix"}},
      {"them", {"them", "they", "theirs", "customer", "their_side", "buyer", "prospect"}},
  });
  return v;
}

const Vocabulary& commitment_status_vocabulary() {
  static const Vocabulary v = vocab({
      {"open", {"open", "pending", "outstanding", "in_progress", "active"}},
      {"done", {"done", "complete", "completed", "delivered", "closed", "kept"}},
      {"overdue", {"overdue", "late", "missed", "broken", "past_due"}},
  });
  return v;
}

const Vocabulary& alert_type_vocabulary() {
  static const Vocabulary v = vocab({
      {"meeting_debrief", {"meeting_debrief", "debrief", "meeting", "call_debrief"}},
      {"email_action", {"email_action", "email", "reply_needed", "inbound"}},
      {"commitment_due", {"commitment_due", "commitment", "due", "follow_up"}},
      {"deal_changed", {"deal_changed", "change", "risk", "alert", "status_change"}},
  });
  return v;
}

const Vocabulary& alert_urgency_vocabulary() {
  static const Vocabulary v = vocab({
      {"now", {"now", "immediate", "urgent", "today_now"}},
      {"today", {"today", "same_day"}},
      {"this_week", {"this_week", "week", "soon", "later"}},
  });
  return v;
}

void normalize(DealState& state) {
  state.health = one_of(state.health, health_vocabulary(), "");
  state.direction = one_of(state.direction, direction_vocabulary(), "");
  state.confidence = one_of(state.confidence, confidence_vocabulary(), "");
  state.forecast.crm_date_realistic =
      one_of(state.forecast.crm_date_realistic, crm_date_realistic_vocabulary(), "unknown");
  if (state.win_probability < 0) state.win_probability = 0;
  if (state.win_probability > 100) state.win_probability = 100;
  for (auto& person : state.people) person.stance = one_of(person.stance, stance_vocabulary(), "unknown");
  for (auto& point : state.whats_hurting) point.severity = one_of(point.severity, severity_vocabulary(), "");
  for (auto& point : state.whats_helping) point.severity.clear();
  for (auto& commitment : state.commitments) {
    commitment.owner = one_of(commitment.owner, commitment_owner_vocabulary(), "");
    commitment.status = one_of(commitment.status, commitment_status_vocabulary(), "open");
  }
  for (auto& alert : state.alerts) {
    alert.type = one_of(alert.type, alert_type_vocabulary(), "deal_changed");
    alert.urgency = one_of(alert.urgency, alert_urgency_vocabulary(), "this_week");
  }
}

}  // namespace parvix::pipelines::deal_read::state
