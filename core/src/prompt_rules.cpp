#include "parvix/core/prompt_rules.hpp"

#include <cmath>

namespace parvix::core {

void PromptRule::read_json(json::ObjectReader& r) {
  r.required("rule_id", rule_id)
      .required("name", name)
      .required("is_enabled", is_enabled)
      .required("execution_mode", execution_mode)
      .required("applies_to", applies_to)
      .required("gating_policy", gating_policy)
      .optional("llm_model_ref", llm_model_ref)
      .required("prompt_text", prompt_text)
      .required("action_type", action_type)
      .required("action_params", action_params)
      .required("guardrail_keywords", guardrail_keywords)
      .required("match_threshold", match_threshold)
      .optional("max_actions_per_day", max_actions_per_day)
      .required("created_at", created_at)
      .required("updated_at", updated_at);
}

void PromptRule::write_json(json::ObjectWriter& w) const {
  w.field("rule_id", rule_id)
      .field("name", name)
      .field("is_enabled", is_enabled)
      .field("execution_mode", execution_mode)
      .field("applies_to", applies_to)
      .field("gating_policy", gating_policy)
      .field("llm_model_ref", llm_model_ref)
      .field("prompt_text", prompt_text)
      .field("action_type", action_type)
      .field("action_params", action_params)
      .field("guardrail_keywords", guardrail_keywords);
  if (std::isfinite(match_threshold))
    w.field("match_threshold", match_threshold);
  else
    w.raw("match_threshold", json::Ordered(nullptr));
  w.field("max_actions_per_day", max_actions_per_day)
      .field("created_at", created_at)
      .field("updated_at", updated_at);
}

}  // namespace parvix::core
