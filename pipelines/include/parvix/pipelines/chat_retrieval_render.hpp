#pragma once
// The chat answer prompt's view of the retrieval contexts: the structured and
// graph context renderers of chat retrieval behind the prompt's interface.
#include "parvix/pipelines/chat_answer_prompt.hpp"

namespace parvix::pipelines::chat::retrieval {

// Renders with `StructuredContext::render` (relative ages on the system clock),
// `StructuredContext::is_empty` and `GraphContext::render`.
const answer::ContextRenderer& retrieval_context_renderer();

}  // namespace parvix::pipelines::chat::retrieval
