#pragma once
// A deal's stored brief condensed into the short plain-text block the chat
// prompt shows under its deal brief header.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace parvix::pipelines::chat::retrieval::types {

// The brief's header line (date and age, stage, direction, probabilities), a
// note when it is two days old or more, the verdict, the factors, the next
// steps and the coverage note. None when the text holds no brief or no verdict.
std::optional<std::string> render_verdict_brief_text(std::string_view content_json, std::int64_t now);

}  // namespace parvix::pipelines::chat::retrieval::types
