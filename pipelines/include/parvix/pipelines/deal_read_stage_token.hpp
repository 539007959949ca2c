#pragma once
// The canonical deal stage token that a finished read supports.
#include <optional>
#include <string>

#include "parvix/pipelines/deal_read_state.hpp"

namespace parvix::pipelines::deal_read {

// Its health word first ("lost", "won", "stalled"), else the leftmost stage
// word of `stage_evidenced`; none when neither says.
std::optional<std::string> stage_token(const state::DealState& state);

}  // namespace parvix::pipelines::deal_read
