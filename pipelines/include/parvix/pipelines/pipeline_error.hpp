#pragma once
// The pipelines' error is the one the LLM gateway returns as well; it lives
// with the gateway in the AI layer so that both speak the same type.
#include "parvix/ai/pipeline_error.hpp"

namespace parvix::pipelines {

using ai::PipelineError;
using ai::PipelineErrorKind;
template <class T>
using PipelineResult = ai::PipelineResult<T>;

}  // namespace parvix::pipelines
