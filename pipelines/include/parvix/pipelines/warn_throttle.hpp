#pragma once
// The process-wide warning throttle lives in core, where the model gateway
// shares it; the pipelines keep reaching it under their own name.
#include "parvix/core/warn_throttle.hpp"

namespace parvix::pipelines {

using core::warn_throttle;

}  // namespace parvix::pipelines
