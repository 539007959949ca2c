// The stored JSON form of a deal state, as a brief's read keeps it.
#include "parvix/pipelines/deal_read_state.hpp"

namespace parvix::pipelines::deal_read::state {

namespace {

// Built with ascending keys, the order of the stored form.
using Value = core::json::Sorted;

Value texts_value(const std::vector<std::string>& texts) {
  Value out = Value::array();
  for (const auto& t : texts) out.push_back(t);
  return out;
}

Value refs_value(const std::vector<Ref>& refs) {
  Value out = Value::array();
  for (const auto& ref : refs) {
    Value r = Value::object();
    r["item"] = ref.item;
    r["quote"] = ref.quote;
    r["verified"] = ref.verified;
    out.push_back(std::move(r));
  }
  return out;
}

// Only a flagged claim says so.
void mark_unsupported(Value& out, bool unsupported) {
  if (unsupported) out["unsupported"] = true;
}

Value point_value(const Point& p) {
  Value out = Value::object();
  out["point"] = p.point;
  out["evidence"] = refs_value(p.evidence);
  if (!p.severity.empty()) out["severity"] = p.severity;
  mark_unsupported(out, p.unsupported);
  return out;
}

Value points_value(const std::vector<Point>& points) {
  Value out = Value::array();
  for (const auto& p : points) out.push_back(point_value(p));
  return out;
}

Value mismatch_value(const Mismatch& m) {
  Value out = Value::object();
  out["crm_says"] = m.crm_says;
  out["evidence_says"] = m.evidence_says;
  out["evidence"] = refs_value(m.evidence);
  mark_unsupported(out, m.unsupported);
  return out;
}

Value person_value(const Person& p) {
  Value out = Value::object();
  out["name"] = p.name;
  out["role"] = p.role;
  out["stance"] = p.stance;
  out["last_heard"] = p.last_heard;
  return out;
}

Value commitment_value(const Commitment& c) {
  Value out = Value::object();
  out["owner"] = c.owner;
  out["who"] = c.who;
  out["what"] = c.what;
  out["due"] = c.due;
  out["status"] = c.status;
  out["evidence"] = refs_value(c.evidence);
  mark_unsupported(out, c.unsupported);
  return out;
}

Value next_step_value(const NextStep& n) {
  Value out = Value::object();
  out["action"] = n.action;
  out["why"] = n.why;
  out["by_when"] = n.by_when;
  out["owner"] = n.owner;
  out["evidence"] = refs_value(n.evidence);
  mark_unsupported(out, n.unsupported);
  return out;
}

Value alert_value(const Alert& a) {
  Value out = Value::object();
  out["type"] = a.type;
  out["urgency"] = a.urgency;
  out["title"] = a.title;
  out["body"] = a.body;
  return out;
}

template <class T, class Fn>
Value list_value(const std::vector<T>& xs, Fn to_value) {
  Value out = Value::array();
  for (const auto& x : xs) out.push_back(to_value(x));
  return out;
}

}  // namespace

core::json::Value state_to_json(const DealState& s) {
  Value out = Value::object();
  out["headline"] = s.headline;
  out["health"] = s.health;
  out["direction"] = s.direction;
  out["win_probability"] = s.win_probability;
  out["stage_evidenced"] = s.stage_evidenced;
  out["commercials"] = s.commercials;
  out["approval_path"] = s.approval_path;

  Value forecast = Value::object();
  forecast["crm_date_realistic"] = s.forecast.crm_date_realistic;
  forecast["realistic_close"] = s.forecast.realistic_close;
  forecast["reason"] = s.forecast.reason;
  out["forecast"] = std::move(forecast);

  out["crm_mismatches"] = list_value(s.crm_mismatches, mismatch_value);
  out["whats_helping"] = points_value(s.whats_helping);
  out["whats_hurting"] = points_value(s.whats_hurting);
  out["people"] = list_value(s.people, person_value);
  out["commitments"] = list_value(s.commitments, commitment_value);
  out["open_questions"] = texts_value(s.open_questions);
  out["next_step"] = next_step_value(s.next_step);
  if (s.follow_up_draft) {
    Value draft = Value::object();
    draft["to"] = s.follow_up_draft->to;
    draft["subject"] = s.follow_up_draft->subject;
    draft["body"] = s.follow_up_draft->body;
    out["follow_up_draft"] = std::move(draft);
  } else {
    out["follow_up_draft"] = nullptr;
  }
  out["what_changed"] = texts_value(s.what_changed);
  out["alerts"] = list_value(s.alerts, alert_value);
  out["confidence"] = s.confidence;
  out["confidence_reason"] = s.confidence_reason;
  return core::json::Value(out);
}

}  // namespace parvix::pipelines::deal_read::state
