#pragma once
// Cleaning the prose of a chat answer: reasoning blocks removed, narrated work
// ("let me start by…", "moving on to chunk 2…") cut when it clearly leaked, and
// a per-mail JSON map ("email-1": "…") turned into a list.
#include <string>
#include <string_view>

namespace parvix::pipelines::chat::answer {

std::string normalize_answer_text(std::string_view text);

}  // namespace parvix::pipelines::chat::answer
