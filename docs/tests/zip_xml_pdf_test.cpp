// The ZIP reader's methods and caps, the XML tokenizer and the PDF helper process.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "parvix/docs/pdf_text.hpp"
#include "parvix/docs/xml_pull.hpp"
#include "parvix/docs/zip_reader.hpp"
#include "parvix/testing/sample_documents.hpp"
#include "parvix/testing/temp_dir.hpp"

namespace parvix::docs {
namespace {

using testing::ZipMethod;

TEST(ZipReader, ReadsEveryMethodAndChecksTheCrc) {
  const std::string text = "Quarterly plan, quarterly plan, quarterly plan: renewal in March.";
  std::vector<testing::ZipPart> parts;
  for (auto m : {ZipMethod::Stored, ZipMethod::Deflate, ZipMethod::Bzip2, ZipMethod::Lzma, ZipMethod::Zstd,
                 ZipMethod::Xz})
    parts.push_back({"part" + std::to_string(static_cast<int>(m)), text, m});
  const std::string bytes = testing::zip_archive(parts);
  auto archive = zip::ZipArchive::open(bytes);
  ASSERT_TRUE(archive) << archive.error().message;
  ASSERT_EQ(archive->entries().size(), parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    auto out = archive->read(i);
    ASSERT_TRUE(out) << parts[i].name << ": " << out.error().message;
    EXPECT_EQ(*out, text) << parts[i].name;
  }
  EXPECT_EQ(archive->read("missing").error().kind, zip::ZipErrorKind::EntryMissing);

  std::string flipped = testing::zip_archive({{"a.txt", "hello", ZipMethod::Stored}});
  flipped[30 + 5] = 'j';  // first data byte after the local header and the name
  auto bad = zip::ZipArchive::open(flipped)->read("a.txt");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message.find("CRC-32"), std::string::npos);

  EXPECT_EQ(zip::ZipArchive::open("PK not really").error().kind, zip::ZipErrorKind::NotAnArchive);
}

TEST(ZipReader, CapsEntryCountEntrySizeAndArchiveTotal) {
  const std::string three = testing::zip_archive(
      {{"a", std::string(600, 'a')}, {"b", std::string(600, 'b')}, {"c", std::string(600, 'c')}});
  auto many = zip::ZipArchive::open(three, {.max_entries = 2});
  ASSERT_FALSE(many);
  EXPECT_EQ(many.error().kind, zip::ZipErrorKind::LimitExceeded);

  auto archive = zip::ZipArchive::open(three, {.max_entries = 10, .max_entry_bytes = 700, .max_total_bytes = 1000});
  ASSERT_TRUE(archive);
  EXPECT_TRUE(archive->read("a"));
  auto second = archive->read("b");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, zip::ZipErrorKind::LimitExceeded);

  // A bomb that declares a small size is stopped at the cap, not at its claim.
  const std::string bomb = testing::zip_bomb(8ull << 20);
  auto bombed = zip::ZipArchive::open(bomb, {.max_entry_bytes = 1 << 20})->read(0);
  ASSERT_FALSE(bombed);
  EXPECT_EQ(bombed.error().kind, zip::ZipErrorKind::LimitExceeded);
}

// LSB-first bit writer for hand-made deflate64 streams.
struct Bits {
  std::string out;
  std::uint32_t acc = 0;
  int n = 0;
  void put(std::uint32_t v, int count) {
    for (int i = 0; i < count; ++i) {
      acc |= ((v >> i) & 1u) << n;
      if (++n == 8) out += static_cast<char>(acc), acc = 0, n = 0;
    }
  }
  // Huffman codes go most significant bit first.
  void code(std::uint32_t v, int count) {
    for (int i = count - 1; i >= 0; --i) put((v >> i) & 1u, 1);
  }
  std::string finish() {
    if (n) out += static_cast<char>(acc);
    return out;
  }
};

TEST(ZipReader, Deflate64LongLengthsAndFarDistances) {
  // Fixed-Huffman block: 'a', then code 285 (Deflate64: 3 + 16 extra bits) at
  // distance 1, then end of block.
  Bits b;
  b.put(1, 1);
  b.put(1, 2);
  b.code(0x30 + 'a', 8);
  b.code(0xC0 + (285 - 280), 8);
  b.put(997, 16);
  b.code(0, 5);
  b.code(0, 7);
  const std::string expected(1001, 'a');
  const std::string zip = testing::zip_with_raw_entry("long.txt", 9, b.finish(), expected);
  auto out = zip::ZipArchive::open(zip)->read("long.txt");
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(*out, expected);

  auto capped = zip::ZipArchive::open(zip, {.max_entry_bytes = 500})->read("long.txt");
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error().kind, zip::ZipErrorKind::LimitExceeded);

  // Distance code 30 (32769 + 14 extra bits) reaches back beyond deflate's 32 KiB.
  std::string text;
  for (int i = 0; text.size() < 40'000; ++i) text += static_cast<char>('a' + (i * 7 + i / 26) % 26);
  std::string stream;
  // Block 1: stored, not final, the 40,000 bytes in two stored chunks.
  auto stored_block = [&](std::string_view data, bool last) {
    stream += static_cast<char>(last ? 1 : 0);
    stream += static_cast<char>(data.size() & 0xFF);
    stream += static_cast<char>(data.size() >> 8);
    stream += static_cast<char>(~data.size() & 0xFF);
    stream += static_cast<char>((~data.size() >> 8) & 0xFF);
    stream += data;
  };
  stored_block(std::string_view(text).substr(0, 20'000), false);
  stored_block(std::string_view(text).substr(20'000), false);
  // Block 2: fixed, final: copy 3 bytes from distance 35,000, then end.
  Bits tail;
  tail.put(1, 1);
  tail.put(1, 2);
  tail.code(1, 7);                  // length code 257: 3 bytes
  tail.code(30, 5);                 // distance code 30
  tail.put(35'000 - 32'769, 14);    // its extra bits
  tail.code(0, 7);
  stream += tail.finish();
  const std::string want = text + text.substr(text.size() - 35'000, 3);
  auto far_out = zip::ZipArchive::open(testing::zip_with_raw_entry("far", 9, stream, want))->read("far");
  ASSERT_TRUE(far_out) << far_out.error().message;
  EXPECT_EQ(*far_out, want);
}

std::vector<std::string> events(std::string_view doc, std::string* error = nullptr) {
  xml::PullReader reader(doc);
  std::vector<std::string> out;
  for (;;) {
    auto e = reader.next();
    if (!e) {
      if (error) *error = e.error();
      return out;
    }
    switch (e->kind) {
      case xml::EventKind::Start: out.push_back("<" + std::string(e->name)); break;
      case xml::EventKind::Empty: out.push_back("<" + std::string(e->name) + "/"); break;
      case xml::EventKind::End: out.push_back("/" + std::string(e->name)); break;
      case xml::EventKind::Text: out.push_back("T:" + std::string(e->raw)); break;
      case xml::EventKind::CData: out.push_back("C:" + std::string(e->raw)); break;
      case xml::EventKind::Eof: return out;
      default: break;
    }
  }
}

TEST(XmlPull, TokensErrorsAndReferences) {
  EXPECT_EQ(events("\xEF\xBB\xBF<?xml version=\"1.0\"?><a x=\"1>2\"><b/>R&amp;D<![CDATA[<raw>]]></a>"),
            (std::vector<std::string>{"<a", "<b/", "T:R&amp;D", "C:<raw>", "/a"}));
  struct Case {
    std::string_view doc;
    std::string_view error;
  };
  for (const Case& c : {Case{"<a><b></a>", "mismatched end tag"}, Case{"<a>AT & T</a>", "bare '&'"},
                        Case{"<a><w:t", "unexpected end of input"}}) {
    std::string error;
    events(c.doc, &error);
    EXPECT_NE(error.find(c.error), std::string::npos) << c.doc << " -> " << error;
  }
  EXPECT_EQ(xml::unescape("AT&amp;T &#8217;&#x41;&lt;"), "AT&T \xE2\x80\x99" "A<");
  EXPECT_EQ(xml::unescape("&nbsp;"), std::nullopt);
  EXPECT_EQ(xml::unescape("&#0;"), std::nullopt);
  EXPECT_EQ(xml::split_at_references("R&amp;D"), (std::vector<std::string_view>{"R", "D"}));
  EXPECT_EQ(xml::local_name("w:t"), "t");
}

TEST(PdfHelper, TextFailureAndCrashOfTheHelperProcess) {
  auto ok = pdf::extract_text(testing::minimal_pdf({"Hello from page one"}));
  ASSERT_TRUE(std::holds_alternative<pdf::Text>(ok));
  EXPECT_NE(std::get<pdf::Text>(ok).text.find("Hello from page one"), std::string::npos);

  auto damaged = pdf::extract_text(testing::damaged_pdf());
  EXPECT_FALSE(std::holds_alternative<pdf::Text>(damaged));

  // A helper that dies on a signal is reported as a crash; this process lives on.
  testing::TempDir dir("parvix-pdf");
  const auto crasher = dir.path() / "crashing-helper";
  std::ofstream(crasher) << "#!/bin/sh\ncat >/dev/null\nkill -SEGV $$\n";
  ::chmod(crasher.c_str(), 0755);
  auto crashed = pdf::extract_text(std::string(200'000, 'x'), {.helper = crasher});
  ASSERT_TRUE(std::holds_alternative<pdf::Crashed>(crashed));

  auto missing = pdf::extract_text("x", {.helper = dir.path() / "no-such-helper"});
  EXPECT_TRUE(std::holds_alternative<pdf::Failed>(missing));
}

}  // namespace
}  // namespace parvix::docs
