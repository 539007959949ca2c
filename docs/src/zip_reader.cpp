// In-memory ZIP reading over zlib, libbz2, liblzma and libzstd, with caps.
#include "parvix/docs/zip_reader.hpp"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <memory>

#include "inflate64.hpp"

namespace parvix::docs::zip {

namespace {

constexpr std::uint32_t kEndOfDirectory = 0x06054b50;
constexpr std::uint32_t kZip64EndOfDirectory = 0x06064b50;
constexpr std::uint32_t kZip64Locator = 0x07064b50;
constexpr std::uint32_t kDirectoryEntry = 0x02014b50;
constexpr std::uint32_t kLocalHeader = 0x04034b50;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kMaxCommentSize = 0xFFFF;
constexpr std::size_t kChunk = 64 * 1024;

std::uint64_t le(std::string_view b, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
  return v;
}
std::uint32_t u16(std::string_view b, std::size_t at) { return static_cast<std::uint32_t>(le(b, at, 2)); }
std::uint32_t u32(std::string_view b, std::size_t at) { return static_cast<std::uint32_t>(le(b, at, 4)); }
std::uint64_t u64(std::string_view b, std::size_t at) { return le(b, at, 8); }

std::unexpected<ZipError> fail(ZipErrorKind kind, std::string message) {
  return std::unexpected(ZipError{kind, std::move(message)});
}
std::unexpected<ZipError> corrupt(std::string message) {
  return fail(ZipErrorKind::EntryUnreadable, "invalid Zip archive: " + std::move(message));
}
std::unexpected<ZipError> too_large() {
  return fail(ZipErrorKind::LimitExceeded, "entry is too large once uncompressed");
}

// Appends decompressed output, refusing to grow past `cap`.
struct Sink {
  std::string out;
  std::uint64_t cap;
  bool append(const char* data, std::size_t n) {
    if (out.size() + n > cap) return false;
    out.append(data, n);
    return true;
  }
};

ZipResult<std::string> inflate_raw(std::string_view in, std::uint64_t cap) {
  z_stream zs{};
  if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return corrupt("inflate could not start");
  std::unique_ptr<z_stream, int (*)(z_stream*)> guard(&zs, inflateEnd);
  Sink sink{{}, cap};
  std::array<char, kChunk> buf;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  zs.avail_in = static_cast<uInt>(in.size());
  for (;;) {
    zs.next_out = reinterpret_cast<Bytef*>(buf.data());
    zs.avail_out = buf.size();
    const int rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
      return corrupt(std::string("corrupt deflate stream: ") + (zs.msg ? zs.msg : "bad data"));
    if (!sink.append(buf.data(), buf.size() - zs.avail_out)) return too_large();
    if (rc == Z_STREAM_END) return std::move(sink.out);
    if (rc == Z_BUF_ERROR || (zs.avail_in == 0 && zs.avail_out != 0)) return corrupt("truncated deflate stream");
  }
}

ZipResult<std::string> bunzip(std::string_view in, std::uint64_t cap) {
  bz_stream bz{};
  if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK) return corrupt("bzip2 could not start");
  std::unique_ptr<bz_stream, int (*)(bz_stream*)> guard(&bz, BZ2_bzDecompressEnd);
  Sink sink{{}, cap};
  std::array<char, kChunk> buf;
  bz.next_in = const_cast<char*>(in.data());
  bz.avail_in = static_cast<unsigned>(in.size());
  for (;;) {
    bz.next_out = buf.data();
    bz.avail_out = buf.size();
    const int rc = BZ2_bzDecompress(&bz);
    if (rc != BZ_OK && rc != BZ_STREAM_END) return corrupt("corrupt bzip2 stream");
    if (!sink.append(buf.data(), buf.size() - bz.avail_out)) return too_large();
    if (rc == BZ_STREAM_END) return std::move(sink.out);
    if (bz.avail_in == 0 && bz.avail_out != 0) return corrupt("truncated bzip2 stream");
  }
}

// `known_size`: an LZMA entry without an end marker ends at its declared size.
ZipResult<std::string> run_lzma(lzma_stream& ls, std::string_view in, std::uint64_t cap,
                                std::optional<std::uint64_t> known_size = std::nullopt) {
  std::unique_ptr<lzma_stream, void (*)(lzma_stream*)> guard(&ls, lzma_end);
  Sink sink{{}, cap};
  std::array<char, kChunk> buf;
  ls.next_in = reinterpret_cast<const std::uint8_t*>(in.data());
  ls.avail_in = in.size();
  for (;;) {
    ls.next_out = reinterpret_cast<std::uint8_t*>(buf.data());
    ls.avail_out = buf.size();
    const lzma_ret rc = lzma_code(&ls, LZMA_FINISH);
    if (!sink.append(buf.data(), buf.size() - ls.avail_out)) return too_large();
    if (rc == LZMA_STREAM_END) return std::move(sink.out);
    if (known_size && sink.out.size() == *known_size && ls.avail_in == 0) return std::move(sink.out);
    if (rc != LZMA_OK) return corrupt("corrupt LZMA/XZ stream");
    if (ls.avail_in == 0 && ls.avail_out != 0) return corrupt("truncated LZMA/XZ stream");
  }
}

constexpr std::uint64_t kLzmaMemLimit = 256ull << 20;

ZipResult<std::string> unxz(std::string_view in, std::uint64_t cap) {
  lzma_stream ls = LZMA_STREAM_INIT;
  if (lzma_stream_decoder(&ls, kLzmaMemLimit, 0) != LZMA_OK) return corrupt("XZ could not start");
  return run_lzma(ls, in, cap);
}

// ZIP's LZMA entries: 2 version bytes, 2 bytes of property size, the LZMA1
// properties, then the raw stream.
ZipResult<std::string> unlzma(std::string_view in, std::uint64_t cap, std::uint64_t declared_size) {
  if (in.size() < 4) return corrupt("truncated LZMA header");
  const std::size_t props = u16(in, 2);
  if (in.size() < 4 + props) return corrupt("truncated LZMA header");
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_properties_decode(&filters[0], nullptr, reinterpret_cast<const std::uint8_t*>(in.data() + 4), props) !=
      LZMA_OK)
    return corrupt("bad LZMA properties");
  std::unique_ptr<void, void (*)(void*)> options(filters[0].options, free);
  lzma_stream ls = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&ls, filters) != LZMA_OK) return corrupt("LZMA could not start");
  return run_lzma(ls, in.substr(4 + props), cap, declared_size);
}

ZipResult<std::string> unzstd(std::string_view in, std::uint64_t cap) {
  std::unique_ptr<ZSTD_DStream, std::size_t (*)(ZSTD_DStream*)> ds(ZSTD_createDStream(), ZSTD_freeDStream);
  if (!ds) return corrupt("zstd could not start");
  Sink sink{{}, cap};
  std::array<char, kChunk> buf;
  ZSTD_inBuffer input{in.data(), in.size(), 0};
  for (;;) {
    ZSTD_outBuffer output{buf.data(), buf.size(), 0};
    const std::size_t rc = ZSTD_decompressStream(ds.get(), &output, &input);
    if (ZSTD_isError(rc)) return corrupt(std::string("corrupt zstd stream: ") + ZSTD_getErrorName(rc));
    if (!sink.append(buf.data(), output.pos)) return too_large();
    if (rc == 0) return std::move(sink.out);
    if (input.pos == input.size && output.pos < output.size) return corrupt("truncated zstd stream");
  }
}

// Sizes and offset from the ZIP64 extra field where the 32-bit fields are full.
void apply_zip64_extra(std::string_view extra, ZipEntry& e, bool size_full, bool csize_full, bool offset_full) {
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::uint32_t id = u16(extra, at);
    const std::size_t len = u16(extra, at + 2);
    if (at + 4 + len > extra.size()) return;
    if (id == 0x0001) {
      std::size_t p = at + 4;
      const std::size_t end = p + len;
      if (size_full && p + 8 <= end) e.uncompressed_size = u64(extra, p), p += 8;
      if (csize_full && p + 8 <= end) e.compressed_size = u64(extra, p), p += 8;
      if (offset_full && p + 8 <= end) e.local_header_offset = u64(extra, p);
      return;
    }
    at += 4 + len;
  }
}

}  // namespace

ZipResult<ZipArchive> ZipArchive::open(std::string_view bytes, ZipLimits limits) {
  auto bad = [](std::string m) { return fail(ZipErrorKind::NotAnArchive, "invalid Zip archive: " + std::move(m)); };
  if (bytes.size() < kEndRecordSize) return bad("too short");
  std::size_t end = std::string_view::npos;
  const std::size_t lowest =
      bytes.size() > kEndRecordSize + kMaxCommentSize ? bytes.size() - kEndRecordSize - kMaxCommentSize : 0;
  for (std::size_t at = bytes.size() - kEndRecordSize + 1; at-- > lowest;)
    if (u32(bytes, at) == kEndOfDirectory) {
      end = at;
      break;
    }
  if (end == std::string_view::npos) return bad("could not find central directory end");
  std::uint64_t count = u16(bytes, end + 10);
  std::uint64_t dir_offset = u32(bytes, end + 16);
  if ((count == 0xFFFF || dir_offset == 0xFFFFFFFF) && end >= 20 && u32(bytes, end - 20) == kZip64Locator) {
    const std::uint64_t z64 = u64(bytes, end - 20 + 8);
    if (z64 + 56 > bytes.size() || u32(bytes, z64) != kZip64EndOfDirectory) return bad("bad ZIP64 directory end");
    count = u64(bytes, z64 + 32);
    dir_offset = u64(bytes, z64 + 48);
  }
  if (count > limits.max_entries)
    return fail(ZipErrorKind::LimitExceeded, "archive has more than " + std::to_string(limits.max_entries) + " entries");
  ZipArchive archive;
  archive.bytes_ = bytes;
  archive.limits_ = limits;
  archive.entries_.reserve(static_cast<std::size_t>(count));
  std::uint64_t at = dir_offset;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (at + 46 > bytes.size() || u32(bytes, at) != kDirectoryEntry) return bad("bad central directory entry");
    ZipEntry e;
    e.flags = static_cast<std::uint16_t>(u16(bytes, at + 8));
    e.method = static_cast<std::uint16_t>(u16(bytes, at + 10));
    e.crc32 = u32(bytes, at + 16);
    e.compressed_size = u32(bytes, at + 20);
    e.uncompressed_size = u32(bytes, at + 24);
    const std::size_t name_len = u16(bytes, at + 28);
    const std::size_t extra_len = u16(bytes, at + 30);
    const std::size_t comment_len = u16(bytes, at + 32);
    e.local_header_offset = u32(bytes, at + 42);
    if (at + 46 + name_len + extra_len + comment_len > bytes.size()) return bad("central directory entry overruns");
    e.name = std::string(bytes.substr(at + 46, name_len));
    apply_zip64_extra(bytes.substr(at + 46 + name_len, extra_len), e, e.uncompressed_size == 0xFFFFFFFF,
                      e.compressed_size == 0xFFFFFFFF, e.local_header_offset == 0xFFFFFFFF);
    archive.entries_.push_back(std::move(e));
    at += 46 + name_len + extra_len + comment_len;
  }
  return archive;
}

std::optional<std::size_t> ZipArchive::find(std::string_view name) const {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].name == name) return i;
  return std::nullopt;
}

ZipResult<std::string> ZipArchive::read(std::string_view name) {
  auto index = find(name);
  if (!index) return fail(ZipErrorKind::EntryMissing, "specified file not found in archive");
  return read(*index);
}

ZipResult<std::string> ZipArchive::read(std::size_t index) {
  if (index >= entries_.size()) return fail(ZipErrorKind::EntryMissing, "specified file not found in archive");
  const ZipEntry& e = entries_[index];
  if (e.flags & 0x1) return fail(ZipErrorKind::EntryUnreadable, "encrypted entries are not supported");
  const std::uint64_t h = e.local_header_offset;
  if (h + 30 > bytes_.size() || u32(bytes_, h) != kLocalHeader) return corrupt("bad local file header");
  const std::uint64_t data = h + 30 + u16(bytes_, h + 26) + u16(bytes_, h + 28);
  if (data > bytes_.size() || e.compressed_size > bytes_.size() - data) return corrupt("entry data overruns archive");
  const std::string_view in = bytes_.substr(data, e.compressed_size);

  // The cap is the smaller of the per-entry and the remaining archive budget;
  // the declared size is not trusted.
  const std::uint64_t left = limits_.max_total_bytes > total_read_ ? limits_.max_total_bytes - total_read_ : 0;
  const std::uint64_t cap = std::min(limits_.max_entry_bytes, left);
  ZipResult<std::string> out;
  switch (e.method) {
    case 0:
      if (in.size() > cap) return too_large();
      out = std::string(in);
      break;
    case 8: out = inflate_raw(in, cap); break;
    case 9: {
      auto inflated = inflate64(in, cap);
      if (!inflated) return inflated.error() == Inflate64Error::TooLarge ? too_large() : corrupt("corrupt deflate64 stream");
      out = std::move(*inflated);
      break;
    }
    case 12: out = bunzip(in, cap); break;
    case 14: out = unlzma(in, cap, e.uncompressed_size); break;
    case 93: out = unzstd(in, cap); break;
    case 95: out = unxz(in, cap); break;
    default:
      return fail(ZipErrorKind::EntryUnreadable, "unsupported Zip compression method " + std::to_string(e.method));
  }
  if (!out) return out;
  const auto crc = static_cast<std::uint32_t>(
      crc32_z(0, reinterpret_cast<const Bytef*>(out->data()), out->size()));
  if (crc != e.crc32) return corrupt("CRC-32 mismatch in entry " + e.name);
  total_read_ += out->size();
  return out;
}

}  // namespace parvix::docs::zip
