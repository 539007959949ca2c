#pragma once
// A small XML pull tokenizer for Office document parts. It never reads a DTD,
// never fetches anything and expands only the five predefined entities and
// numeric character references (on request, through `unescape`).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvix::docs::xml {

enum class EventKind : std::uint8_t { Start, Empty, End, Text, CData, Comment, Instruction, DocType, Eof };

struct Event {
  EventKind kind = EventKind::Eof;
  std::string_view name;  // qualified tag name of Start, Empty and End
  std::string_view raw;   // text (references unresolved) or CDATA content
};

class PullReader {
 public:
  // A leading byte-order mark is skipped.
  explicit PullReader(std::string_view document);
  // The next event, or a description of the first error (a mismatched end
  // tag, a bare "&", a tag cut off by the end of input).
  std::expected<Event, std::string> next();

 private:
  std::expected<Event, std::string> markup();
  std::string_view doc_;
  std::size_t pos_ = 0;
  std::vector<std::string_view> open_;
};

// The local part of a qualified name (after the first ":").
std::string_view local_name(std::string_view qualified);
// Resolves &lt; &gt; &amp; &apos; &quot; and numeric references; none when a
// reference is unknown or malformed.
std::optional<std::string> unescape(std::string_view raw);
// The pieces of text between references, references dropped.
std::vector<std::string_view> split_at_references(std::string_view raw);

}  // namespace parvix::docs::xml
