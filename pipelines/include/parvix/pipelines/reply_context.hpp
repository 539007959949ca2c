#pragma once
// Prepares the mail being answered for a reply-drafting prompt: splits the
// latest message from the quoted or forwarded remainder, decides where the real
// ask sits, and renders the block that tells the model whom to address.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace parvix::pipelines::reply_context {

struct ThreadSegments {
  std::string latest;
  std::optional<std::string> prior;
  std::size_t latest_word_count = 0;
  bool prior_is_forward = false;
  bool prior_is_reply = false;

  bool operator==(const ThreadSegments&) const = default;
};

enum class LatestIntent { Substantive, Handoff, NoCoverText };

// The guidance text the block ends with, line break included.
std::string_view guidance(LatestIntent intent);

ThreadSegments split_email_segments(std::string_view body);
LatestIntent classify_latest_intent(const ThreadSegments& segments);
std::string render_reply_context_block(std::string_view addressee, std::string_view subject,
                                       const ThreadSegments& segments, LatestIntent intent,
                                       std::size_t latest_max_chars, std::size_t prior_max_chars);
// The first `max_chars` characters and "…[truncated]" when the text is longer.
std::string truncate_chars(std::string_view text, std::size_t max_chars);
// Drops a leading greeting line and trailing sign-off lines (with a name under them).
std::string strip_leading_greeting_and_signoff(std::string_view text);

}  // namespace parvix::pipelines::reply_context
