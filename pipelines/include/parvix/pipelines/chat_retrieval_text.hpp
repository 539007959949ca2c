#pragma once
// Text of chat chunks: stored mail cleaned and rendered for the model, long
// texts shortened, times and amounts written for the prompt, and the citations
// of the chosen chunks with their in-app links.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/clock.hpp"
#include "parvix/pipelines/chat_retrieval_types.hpp"

namespace parvix::pipelines::chat::retrieval {

// One citation per chunk, in order; the snippet is the trimmed text, over 240
// bytes cut back to a character boundary and ended with "...".
std::vector<types::ChatCitation> build_citations(const std::vector<types::ChatChunk>& chunks);

// The in-app route of a source: "/knowledge/", "/help/", "/attachments/",
// "/transcripts/" or "/emails/" by the exact source type, then the source id
// percent-encoded as one path segment.
std::string build_deep_link(std::string_view source_type, std::string_view source_id);

// The new content of a mail body (plain text or HTML) as plain text: tags and
// entities removed, quoted replies and signatures cut, white space collapsed,
// capped by the deep-context switch (8000 or 24000 bytes).
std::string clean_email_text(std::string_view body);

// Lines trimmed, blank runs kept as one blank line, the whole trimmed.
std::string collapse_whitespace(std::string_view text);

// The text, or over `max_chars` characters its first quarter and last three
// quarters of that room around "\n...[truncated]...\n".
std::string head_tail_excerpt(std::string_view text, std::size_t max_chars);

// Header lines, a blank line and the cleaned body; none when nothing is left.
std::optional<std::string> render_email_chunk(const types::EmailRow& row);

// "$1.5B", "$-2.5M", "$2k", "$999".
std::string format_amount_compact(double amount);
// "2023-11-14 22:13 UTC"; outside the calendar range the plain seconds.
std::string format_unix_timestamp(std::int64_t unix_seconds);
// "just now", "5m ago", "3h ago", "12d ago"; older than 365 days or in the future the date.
std::string format_relative_timestamp(std::int64_t unix_seconds, const core::Clock& clock = core::system_clock());

}  // namespace parvix::pipelines::chat::retrieval
