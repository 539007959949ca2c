#pragma once
// Reads one named entry of a ZIP archive held in memory (stored or deflated
// entries), enough for the document part of a Word file.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace parvix::docs::zip {

enum class ZipErrorKind { NotAnArchive, EntryMissing, EntryUnreadable };

struct ZipError {
  ZipErrorKind kind;
  std::string message;
};

// The bytes of the entry with exactly this name; entries larger than
// `max_size` once uncompressed are refused.
std::expected<std::string, ZipError> read_entry(std::string_view archive, std::string_view name, std::size_t max_size);

}  // namespace parvix::docs::zip
