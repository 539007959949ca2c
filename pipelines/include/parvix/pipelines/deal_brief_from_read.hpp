#pragma once
// The Deal Brief built from a finished deal read, and the two ways back from a
// stored brief to that read.
#include <cstdint>
#include <optional>

#include "parvix/pipelines/deal_brief_report.hpp"
#include "parvix/pipelines/deal_read_outcome.hpp"
#include "parvix/pipelines/deal_read_state.hpp"
#include "parvix/pipelines/next_step_action.hpp"

namespace parvix::pipelines::deal_brief {

// Deterministic: no model, no store. Demo preparation of `prior` is carried
// forward when it has been done; nothing else of `prior` is.
agents::DealBriefReport brief_from_read(const deal_read::ReadOutcome& read,
                                        const std::optional<agents::DealBriefReport>& prior, std::int64_t now);

// The state a brief's read carries, read as stored (not normalised); none when
// the brief has no read, no "state" in it, or one that does not read.
std::optional<deal_read::state::DealState> read_state_of(const agents::DealBriefReport& brief);

// Copies the read's next-step owner, due date, rationale and draft body onto
// the action, each only when it is not blank. The draft's recipient is never
// taken: the action is only a suggestion the rep reads.
void apply_read_next_step(agents::NextStepAction& action, const deal_read::state::DealState& state);

}  // namespace parvix::pipelines::deal_brief
