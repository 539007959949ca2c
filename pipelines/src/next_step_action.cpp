// The writer of the next-step action.
#include "parvix/pipelines/next_step_action.hpp"

#include <cmath>

namespace parvix::pipelines::agents {

core::json::Ordered next_step_action_to_json(const NextStepAction& a) {
  using core::json::Ordered;
  Ordered refs = Ordered::array();
  for (const auto& ref : a.evidence_refs) {
    core::json::ObjectWriter w;
    w.field("email_id", ref.email_id).field("label", ref.label);
    refs.push_back(w.take());
  }
  core::json::ObjectWriter w;
  w.field("kind", a.kind)
      .field("instruction", a.instruction)
      .field("exact_text", a.exact_text)
      .field("owner", a.owner)
      .field("due", a.due)
      .field("rationale", a.rationale)
      .raw("evidence_refs", std::move(refs))
      .raw("confidence", std::isfinite(a.confidence) ? Ordered(a.confidence) : Ordered(nullptr))
      .field("stage_read", a.stage_read);
  return w.take();
}

}  // namespace parvix::pipelines::agents
