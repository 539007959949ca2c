#pragma once
// Output-token limits of model calls: what a model supports, remembered per
// model for the life of the process, and the limit a request carries.
#include <cstdint>
#include <optional>
#include <string_view>

namespace parvix::ai::llm {

// No remembered or resolved limit exceeds this.
inline constexpr std::uint32_t kOutputTokenCeiling = 128000;

// The limit a model supports: the remembered one, else derived from its id
// (a "<digits>k" marker, else its family) and remembered.
std::uint32_t supported_output_limit(std::string_view model_id);

// The limit a request carries: the supported one when none is asked for, none
// for 0, else the smaller of the two.
std::optional<std::uint32_t> resolve_max_tokens(std::string_view model_id, std::optional<std::uint32_t> requested);

// Remembers a limit a provider reported (0 changes nothing; capped at the ceiling).
void cache_model_max_tokens(std::string_view model_id, std::uint32_t limit);

}  // namespace parvix::ai::llm
