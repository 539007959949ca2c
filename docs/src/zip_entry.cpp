// One entry out of an in-memory ZIP archive, over zlib's raw inflate.
#include "zip_entry.hpp"

#include <zlib.h>

#include <cstdint>

namespace parvix::docs::zip {

namespace {

constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::uint32_t kDirectoryEntry = 0x02014b50;
constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kMaxCommentSize = 0xFFFF;

std::uint32_t u16_at(std::string_view b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]) | (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1])) << 8);
}
std::uint32_t u32_at(std::string_view b, std::size_t at) { return u16_at(b, at) | (u16_at(b, at + 2) << 16); }

std::unexpected<ZipError> error(ZipErrorKind kind, std::string message) {
  return std::unexpected(ZipError{kind, std::move(message)});
}

std::expected<std::string, ZipError> inflate_raw(std::string_view data, std::size_t expected_size,
                                                 std::size_t max_size) {
  z_stream zs{};
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return error(ZipErrorKind::EntryUnreadable, "inflate could not start");
  std::string out;
  out.reserve(std::min(expected_size, max_size));
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  char buffer[64 * 1024];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    zs.next_out = reinterpret_cast<Bytef*>(buffer);
    zs.avail_out = sizeof buffer;
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&zs);
      return error(ZipErrorKind::EntryUnreadable, std::string("corrupt deflate data: ") + (zs.msg ? zs.msg : "truncated"));
    }
    out.append(buffer, sizeof buffer - zs.avail_out);
    if (out.size() > max_size) {
      inflateEnd(&zs);
      return error(ZipErrorKind::EntryUnreadable, "entry is too large once uncompressed");
    }
    if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
      inflateEnd(&zs);
      return error(ZipErrorKind::EntryUnreadable, "corrupt deflate data: truncated");
    }
  }
  inflateEnd(&zs);
  return out;
}

}  // namespace

std::expected<std::string, ZipError> read_entry(std::string_view archive, std::string_view name, std::size_t max_size) {
  if (archive.size() < kEndRecordSize) return error(ZipErrorKind::NotAnArchive, "invalid Zip archive: too short");
  // The end record sits at the end, after a comment of at most 64 KiB.
  std::size_t end = std::string_view::npos;
  const std::size_t lowest = archive.size() > kEndRecordSize + kMaxCommentSize
                                 ? archive.size() - kEndRecordSize - kMaxCommentSize
                                 : 0;
  for (std::size_t at = archive.size() - kEndRecordSize + 1; at-- > lowest;) {
    if (u32_at(archive, at) == kEndOfDirectory) {
      end = at;
      break;
    }
  }
  if (end == std::string_view::npos) return error(ZipErrorKind::NotAnArchive, "invalid Zip archive: no end of central directory");
  const std::size_t count = u16_at(archive, end + 10);
  std::size_t at = u32_at(archive, end + 16);
  for (std::size_t i = 0; i < count; ++i) {
    if (at + 46 > archive.size() || u32_at(archive, at) != kDirectoryEntry)
      return error(ZipErrorKind::NotAnArchive, "invalid Zip archive: bad central directory");
    const std::uint32_t method = u16_at(archive, at + 10);
    const std::size_t compressed = u32_at(archive, at + 20);
    const std::size_t size = u32_at(archive, at + 24);
    const std::size_t name_len = u16_at(archive, at + 28);
    const std::size_t extra_len = u16_at(archive, at + 30);
    const std::size_t comment_len = u16_at(archive, at + 32);
    const std::size_t local = u32_at(archive, at + 42);
    if (at + 46 + name_len > archive.size()) return error(ZipErrorKind::NotAnArchive, "invalid Zip archive: bad central directory");
    if (archive.substr(at + 46, name_len) == name) {
      if (local + 30 > archive.size() || u32_at(archive, local) != kLocalHeader)
        return error(ZipErrorKind::EntryUnreadable, "invalid local file header");
      const std::size_t data_at = local + 30 + u16_at(archive, local + 26) + u16_at(archive, local + 28);
      if (data_at > archive.size() || compressed > archive.size() - data_at)
        return error(ZipErrorKind::EntryUnreadable, "entry data runs past the end of the archive");
      const std::string_view data = archive.substr(data_at, compressed);
      if (method == 0) {
        if (compressed > max_size) return error(ZipErrorKind::EntryUnreadable, "entry is too large");
        return std::string(data);
      }
      if (method == 8) return inflate_raw(data, size, max_size);
      return error(ZipErrorKind::EntryUnreadable, "unsupported compression method " + std::to_string(method));
    }
    at += 46 + name_len + extra_len + comment_len;
  }
  return error(ZipErrorKind::EntryMissing, "specified file not found in archive");
}

}  // namespace parvix::docs::zip
