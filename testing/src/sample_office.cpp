// In-memory ZIP archives with every compression method, Office workbooks and
// presentations, a ZIP bomb and a damaged PDF for extraction tests.
#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <stdexcept>

#include "parvix/testing/sample_documents.hpp"

namespace parvix::testing {

namespace {

void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

struct Packed {
  std::string name;
  std::string compressed;
  std::uint16_t method;
  std::uint32_t crc;
  std::uint32_t size;
};

std::string deflate_raw(std::string_view data) {
  z_stream zs{};
  deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, data.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  if (deflate(&zs, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate failed");
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

std::string bzip2(std::string_view data) {
  unsigned int len = static_cast<unsigned int>(data.size() + data.size() / 100 + 600);
  std::string out(len, '\0');
  if (BZ2_bzBuffToBuffCompress(out.data(), &len, const_cast<char*>(data.data()), static_cast<unsigned>(data.size()),
                               9, 0, 0) != BZ_OK)
    throw std::runtime_error("bzip2 failed");
  out.resize(len);
  return out;
}

std::string xz(std::string_view data) {
  std::string out(lzma_stream_buffer_bound(data.size()), '\0');
  std::size_t pos = 0;
  if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const std::uint8_t*>(data.data()),
                              data.size(), reinterpret_cast<std::uint8_t*>(out.data()), &pos, out.size()) != LZMA_OK)
    throw std::runtime_error("xz failed");
  out.resize(pos);
  return out;
}

// ZIP's LZMA form: version 2 bytes, property size, LZMA1 properties, raw stream with end marker.
std::string lzma_zip(std::string_view data) {
  lzma_options_lzma opt;
  lzma_lzma_preset(&opt, 6);
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  std::uint32_t props_size = 0;
  lzma_properties_size(&props_size, &filters[0]);
  std::string props(props_size, '\0');
  lzma_properties_encode(&filters[0], reinterpret_cast<std::uint8_t*>(props.data()));
  std::string raw(data.size() + data.size() / 2 + 1024, '\0');
  std::size_t pos = 0;
  if (lzma_raw_buffer_encode(filters, nullptr, reinterpret_cast<const std::uint8_t*>(data.data()), data.size(),
                             reinterpret_cast<std::uint8_t*>(raw.data()), &pos, raw.size()) != LZMA_OK)
    throw std::runtime_error("lzma failed");
  raw.resize(pos);
  std::string out;
  out += static_cast<char>(9);
  out += static_cast<char>(20);
  put16(out, props_size);
  return out + props + raw;
}

std::string zstd(std::string_view data) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  const std::size_t n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
  if (ZSTD_isError(n)) throw std::runtime_error("zstd failed");
  out.resize(n);
  return out;
}

std::uint32_t crc_of(std::string_view data) {
  return static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

std::string write_zip(const std::vector<Packed>& parts) {
  std::string out;
  std::string directory;
  for (const auto& p : parts) {
    const auto offset = static_cast<std::uint32_t>(out.size());
    const auto csize = static_cast<std::uint32_t>(p.compressed.size());
    const std::uint16_t flags = p.method == 14 ? 2 : 0;  // LZMA: end marker present
    put32(out, 0x04034b50);
    put16(out, 63);
    put16(out, flags);
    put16(out, p.method);
    put16(out, 0);
    put16(out, 0x21);
    put32(out, p.crc);
    put32(out, csize);
    put32(out, p.size);
    put16(out, static_cast<std::uint32_t>(p.name.size()));
    put16(out, 0);
    out += p.name;
    out += p.compressed;

    put32(directory, 0x02014b50);
    put16(directory, 63);
    put16(directory, 63);
    put16(directory, flags);
    put16(directory, p.method);
    put16(directory, 0);
    put16(directory, 0x21);
    put32(directory, p.crc);
    put32(directory, csize);
    put32(directory, p.size);
    put16(directory, static_cast<std::uint32_t>(p.name.size()));
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put16(directory, 0);
    put32(directory, 0);
    put32(directory, offset);
    directory += p.name;
  }
  const auto directory_at = static_cast<std::uint32_t>(out.size());
  out += directory;
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(parts.size()));
  put16(out, static_cast<std::uint32_t>(parts.size()));
  put32(out, static_cast<std::uint32_t>(directory.size()));
  put32(out, directory_at);
  put16(out, 0);
  return out;
}

std::string xml_escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

}  // namespace

std::string zip_archive(const std::vector<ZipPart>& parts) {
  std::vector<Packed> packed;
  for (const auto& p : parts) {
    std::string c;
    switch (p.method) {
      case ZipMethod::Stored: c = p.data; break;
      case ZipMethod::Deflate: c = deflate_raw(p.data); break;
      case ZipMethod::Bzip2: c = bzip2(p.data); break;
      case ZipMethod::Lzma: c = lzma_zip(p.data); break;
      case ZipMethod::Zstd: c = zstd(p.data); break;
      case ZipMethod::Xz: c = xz(p.data); break;
    }
    packed.push_back({p.name, std::move(c), static_cast<std::uint16_t>(p.method), crc_of(p.data),
                      static_cast<std::uint32_t>(p.data.size())});
  }
  return write_zip(packed);
}

std::string zip_with_raw_entry(std::string_view name, std::uint16_t method, std::string_view compressed,
                               std::string_view uncompressed) {
  return write_zip({{std::string(name), std::string(compressed), method, crc_of(uncompressed),
                     static_cast<std::uint32_t>(uncompressed.size())}});
}

std::string zip_bomb(std::uint64_t zeros) {
  z_stream zs{};
  deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  const std::string block(1 << 20, '\0');
  std::string out;
  std::string buf(1 << 16, '\0');
  uLong crc = crc32_z(0, nullptr, 0);
  std::uint64_t left = zeros;
  for (;;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
    crc = crc32_z(crc, reinterpret_cast<const Bytef*>(block.data()), n);
    left -= n;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
    zs.avail_in = static_cast<uInt>(n);
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int rc = Z_OK;
    do {
      zs.next_out = reinterpret_cast<Bytef*>(buf.data());
      zs.avail_out = static_cast<uInt>(buf.size());
      rc = deflate(&zs, flush);
      out.append(buf.data(), buf.size() - zs.avail_out);
    } while (zs.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    if (left == 0) break;
  }
  deflateEnd(&zs);
  // The declared size claims a small part; readers must not trust it.
  return write_zip({{"word/document.xml", std::move(out), 8, static_cast<std::uint32_t>(crc), 4096}});
}

std::string minimal_xlsx(const std::vector<std::string>& shared_strings, const std::vector<std::string>& sheets) {
  std::vector<ZipPart> parts{{"[Content_Types].xml", R"(<?xml version="1.0"?><Types/>)", ZipMethod::Deflate}};
  if (!shared_strings.empty()) {
    std::string sst = R"(<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)";
    for (const auto& s : shared_strings) sst += "<si><t>" + xml_escape(s) + "</t></si>";
    sst += "</sst>";
    parts.push_back({"xl/sharedStrings.xml", sst, ZipMethod::Deflate});
  }
  for (std::size_t i = 0; i < sheets.size(); ++i)
    parts.push_back({"xl/worksheets/sheet" + std::to_string(i + 1) + ".xml",
                     R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
                         sheets[i] + "</sheetData></worksheet>",
                     ZipMethod::Deflate});
  return zip_archive(parts);
}

std::string minimal_pptx(const std::vector<std::pair<int, std::string>>& slides) {
  std::vector<ZipPart> parts{{"[Content_Types].xml", R"(<?xml version="1.0"?><Types/>)", ZipMethod::Deflate},
                             {"ppt/presentation.xml", "<p:presentation/>", ZipMethod::Deflate}};
  for (const auto& [n, text] : slides)
    parts.push_back({"ppt/slides/slide" + std::to_string(n) + ".xml",
                     R"(<?xml version="1.0" encoding="UTF-8"?><p:sld xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"><p:cSld><p:spTree><p:sp><p:txBody><a:p><a:r><a:t>)" +
                         xml_escape(text) + "</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>",
                     ZipMethod::Deflate});
  return zip_archive(parts);
}

std::string damaged_pdf() {
  std::string pdf = minimal_pdf({"This page never arrives"});
  pdf.resize(pdf.size() / 3);
  return pdf + "\nstartxref\n999999\n%%EOF\n";
}

}  // namespace parvix::testing
