#pragma once
// A ZIP archive held in memory (ZIP64 included): its central directory and the
// entries' bytes, stored or compressed with deflate, deflate64, bzip2, LZMA,
// XZ or zstd.
// Decompression is capped per entry and per archive and the number of entries
// is capped, so a small hostile archive cannot expand without bound.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvix::docs::zip {

enum class ZipErrorKind { NotAnArchive, EntryMissing, EntryUnreadable, LimitExceeded };

struct ZipError {
  ZipErrorKind kind;
  std::string message;
};

template <class T>
using ZipResult = std::expected<T, ZipError>;

struct ZipLimits {
  std::size_t max_entries = 20'000;
  std::uint64_t max_entry_bytes = 64ull << 20;   // one entry, uncompressed
  std::uint64_t max_total_bytes = 256ull << 20;  // all entries read through one archive
};

struct ZipEntry {
  std::string name;
  std::uint16_t method = 0;  // 0 stored, 8 deflate, 9 deflate64, 12 bzip2, 14 LZMA, 93 zstd, 95 XZ
  std::uint16_t flags = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;
};

class ZipArchive {
 public:
  // Reads the central directory; the bytes must outlive the archive.
  static ZipResult<ZipArchive> open(std::string_view bytes, ZipLimits limits = {});

  const std::vector<ZipEntry>& entries() const { return entries_; }
  std::optional<std::size_t> find(std::string_view name) const;
  // The entry's bytes, decompressed and checked against its CRC-32.
  ZipResult<std::string> read(std::size_t index);
  ZipResult<std::string> read(std::string_view name);

 private:
  std::string_view bytes_;
  ZipLimits limits_;
  std::vector<ZipEntry> entries_;
  std::uint64_t total_read_ = 0;
};

}  // namespace parvix::docs::zip
