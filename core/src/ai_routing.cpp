#include "parvix/core/ai_routing.hpp"

namespace parvix::core {

void AiTaskRouteOverride::read_json(json::ObjectReader& r) {
  r.required("task", task).required("target", target).optional("model_name", model_name);
}

void AiTaskRouteOverride::write_json(json::ObjectWriter& w) const {
  w.field("task", task).field("target", target).field("model_name", model_name);
}

}  // namespace parvix::core
