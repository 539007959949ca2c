#pragma once
// A mail's text without its quoted history, with content hash, preview and links.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/pipelines/pipeline_error.hpp"
#include "parvix/pipelines/pipeline_types.hpp"

namespace parvix::pipelines::content {

struct ExtractedLink {
  std::string url;                    // trailing ")", "," and "." removed
  std::optional<std::string> domain;  // lower-cased host; none when the link does not parse
  std::size_t position = 0;           // ordinal of the match in its text, duplicates counted

  bool operator==(const ExtractedLink&) const = default;
};

struct EmailContent {
  std::string text;
  std::string content_hash;  // SHA-256 hex of the capped body
  std::string preview;       // at most 500 bytes, then "..."
  std::vector<ExtractedLink> links;
  std::optional<std::string> subject;
  std::optional<std::string> language;
  std::uint64_t body_length = 0;  // bytes of the capped body
};

inline constexpr std::size_t kMaxBodyBytes = 100'000;
inline constexpr std::size_t kPreviewBytes = 500;

// Never fails: bodies are capped at 100,000 bytes on a character boundary and
// everything from the first quote marker on is dropped.
PipelineResult<EmailContent> extract_content(const EmailRaw& email);
std::vector<ExtractedLink> extract_links(std::string_view text);

}  // namespace parvix::pipelines::content
