// The writers of the Deal Brief.
#include "parvix/pipelines/deal_brief_report.hpp"

#include <cmath>

namespace parvix::pipelines::agents {

namespace {

using core::json::Ordered;
using core::json::Value;

Ordered number(double x) { return std::isfinite(x) ? Ordered(x) : Ordered(nullptr); }

using core::json::Sorted;

// A copy whose non-finite numbers are null and whose objects have their keys
// ascending, so that every writer of one read gives the same bytes.
Sorted finite_copy(const Value& v) {
  switch (v.type()) {
    case Value::value_t::object: {
      Sorted out = Sorted::object();
      for (const auto& [k, item] : v.items()) out[k] = finite_copy(item);
      return out;
    }
    case Value::value_t::array: {
      Sorted out = Sorted::array();
      for (const auto& item : v) out.push_back(finite_copy(item));
      return out;
    }
    case Value::value_t::number_float:
      return std::isfinite(v.get<double>()) ? Sorted(v) : Sorted(nullptr);
    default:
      return Sorted(v);
  }
}

template <class T, class Fn>
Ordered list(const std::vector<T>& xs, Fn write) {
  Ordered out = Ordered::array();
  for (const auto& x : xs) out.push_back(write(x));
  return out;
}

Ordered signal(const DealBriefSignal& s) {
  core::json::ObjectWriter w;
  w.field("label", s.label).field("severity", s.severity).field("evidence", s.evidence);
  return w.take();
}

Ordered step(const DealBriefStep& s) {
  core::json::ObjectWriter w;
  w.field("what_to_show", s.what_to_show).field("why_it_matters", s.why_it_matters).field("talk_track", s.talk_track);
  return w.take();
}

Ordered section_item(const BriefSectionItem& i) {
  core::json::ObjectWriter w;
  w.field("primary", i.primary).field("secondary", i.secondary).field("note", i.note);
  return w.take();
}

Ordered section(const BriefSection& s) {
  core::json::ObjectWriter w;
  w.field("key", s.key).field("title", s.title).field("body", s.body).raw("items", list(s.items, section_item));
  return w.take();
}

Ordered dimension(const DealBriefDimension& d) {
  core::json::ObjectWriter w;
  w.field("dimension", d.dimension).raw("score", number(d.score)).field("rationale", d.rationale);
  return w.take();
}

}  // namespace

Ordered brief_to_json(const DealBriefReport& b) {
  core::json::ObjectWriter w;
  w.raw("win_probability", number(b.win_probability))
      .field("direction", b.direction)
      .raw("on_time_probability", number(b.on_time_probability))
      .field("stage", b.stage)
      .raw("helping", list(b.helping, signal))
      .raw("hurting", list(b.hurting, signal))
      .field("verdict", b.verdict)
      .field("snapshot", b.snapshot)
      .raw("demo_flow", list(b.demo_flow, step))
      .raw("sections", list(b.sections, section))
      .field("gaps_and_risks", b.gaps_and_risks)
      .field("positioning", b.positioning)
      .raw("confidence", list(b.confidence, dimension))
      .raw("overall_confidence", number(b.overall_confidence))
      .field("next_steps", b.next_steps)
      .field("generated_at", b.generated_at)
      .field("coverage_note", b.coverage_note)
      .field("corpus_emails", b.corpus_emails)
      .field("corpus_calls", b.corpus_calls)
      .field("corpus_read_all", b.corpus_read_all)
      .field("corpus_est_tokens", b.corpus_est_tokens);
  if (b.deal_read) w.raw("deal_read", Ordered(finite_copy(*b.deal_read)));
  w.field_if("demo_prep_at", b.demo_prep_at);
  return w.take();
}

std::string brief_to_text(const DealBriefReport& brief) { return core::json::dump_compact(brief_to_json(brief)); }

Value brief_to_value(const DealBriefReport& brief) { return Value(core::json::Sorted(brief_to_json(brief))); }

}  // namespace parvix::pipelines::agents
