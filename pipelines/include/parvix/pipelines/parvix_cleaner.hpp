#pragma once
// Preparing a mail body for a model prompt: signature, disclaimer and quoted
// header lines cut, blank space compressed, length capped, and a numbered
// attachment list appended.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvix::pipelines::parvix_cleaner {

// One attachment line of the cleaned text; callers fill what they know.
struct Attachment {
  std::optional<std::int64_t> size_bytes;
  std::string name;
  std::optional<std::string> mime_type;
};

// The cleaned body. Never fails; bodies of any size are capped at 6,000 bytes
// (on a character boundary) and marked "[Content truncated]".
std::string clean_for_ai(std::string_view body, std::vector<Attachment> attachments);

}  // namespace parvix::pipelines::parvix_cleaner
