// The character chunker and the knowledge-base indexer's pure helpers.
#include "parvix/pipelines/kb_chunker.hpp"

#include <gtest/gtest.h>

#include "parvix/pipelines/kb_files.hpp"
#include "parvix/store/vectors.hpp"

namespace parvix::pipelines::kb {
namespace {

using Window = std::pair<std::size_t, std::size_t>;

std::vector<Window> windows(const std::vector<Chunk>& chunks) {
  std::vector<Window> out;
  for (const auto& c : chunks) out.emplace_back(c.char_start, c.char_end);
  return out;
}

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(KbChunker, ShortAndEmptyTexts) {
  EXPECT_TRUE(chunk_text(" \n\t ").empty());
  const auto one = chunk_text("  hello world  ");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], (Chunk{"hello world", 0, 11}));
  // Counted in characters: 1800 CJK characters are one chunk.
  const auto cjk = chunk_text(repeat("語", 1800));
  ASSERT_EQ(cjk.size(), 1u);
  EXPECT_EQ(cjk[0].char_end, 1800u);
}

TEST(KbChunker, HardCutsWithoutSpaces) {
  const auto chunks = chunk_text(std::string(2000, 'x'));
  EXPECT_EQ(windows(chunks), (std::vector<Window>{{0, 1800}, {1600, 2000}}));
  EXPECT_EQ(chunks[0].text.size(), 1800u);
}

TEST(KbChunker, BreakPreference) {
  // A paragraph break well past start + 200 beats a later sentence end.
  const std::string para = repeat("w", 1000) + "\n\n" + repeat("v", 500) + ". " + repeat("u", 600);
  auto chunks = chunk_text(para);
  ASSERT_GE(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].char_end, 1002u);
  EXPECT_EQ(chunks[0].text, repeat("w", 1000));

  // "\r\n\r\n" is no paragraph break: the later sentence end wins.
  const std::string crlf = repeat("w", 1000) + "\r\n\r\n" + repeat("v", 500) + ". " + repeat("u", 600);
  chunks = chunk_text(crlf);
  EXPECT_EQ(chunks[0].char_end, 1000u + 4 + 500 + 2);

  // The cut falls after the space; the text keeps its "!".
  const std::string done = repeat("w", 1500) + " Done! " + repeat("z", 600);
  chunks = chunk_text(done);
  EXPECT_EQ(chunks[0].char_end, 1507u);
  EXPECT_EQ(chunks[0].text.substr(chunks[0].text.size() - 5), "Done!");

  // Word rule: the latest space in the window.
  const std::string words = repeat("abcdefghi ", 250);
  chunks = chunk_text(words);
  EXPECT_EQ(chunks[0].char_end, 1800u);
  EXPECT_EQ(chunks[1].char_start, 1600u);
}

TEST(KbChunker, StartAdvance) {
  // Size 100, overlap 80: hard cuts advancing by 20 up to the end.
  auto chunks = chunk_text_with(std::string(300, 'y'), 100, 80);
  ASSERT_GE(chunks.size(), 3u);
  EXPECT_EQ(windows(chunks)[0], Window(0, 100));
  EXPECT_EQ(windows(chunks)[1], Window(20, 120));
  EXPECT_EQ(windows(chunks)[2], Window(40, 140));
  EXPECT_EQ(chunks.back().char_end, 300u);
  EXPECT_EQ(chunks.back().char_start, 200u);

  // Size 60, overlap 200: one character at a time.
  chunks = chunk_text_with(std::string(70, 'y'), 60, 200);
  ASSERT_EQ(chunks.size(), 11u);
  for (std::size_t i = 0; i < chunks.size(); ++i) EXPECT_EQ(chunks[i].char_start, i);
}

TEST(KbFiles, PathFilterIsPlainSubstrings) {
  struct Case {
    std::string path;
    std::vector<std::string> include, exclude;
    bool passes;
  };
  const std::vector<Case> cases = {
      {"/notes/plan.md", {".md"}, {}, true},
      {"/notes/plan.txt", {".md"}, {}, false},
      {"/notes/plan.md", {"*.md"}, {}, false},
      {"/notes/plan.md", {}, {}, true},
      {"/notes/plan.md", {".md"}, {"notes"}, false},
      {"/notes/plan.md", {}, {""}, false},
      {"/notes/plan.md", {""}, {}, true},
      {"/notes/Plan.MD", {".md"}, {}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(path_matches(c.path, c.include, c.exclude), c.passes) << c.path;
}

TEST(KbFiles, HiddenNames) {
  for (auto p : {"/a/.git", ".env", "/a/.git/"}) EXPECT_TRUE(is_hidden(p)) << p;
  for (auto p : {"/a/notes.md", ".", "..", "/a/..", "/", "/a/\xff.bad", "/a/.\xff"}) EXPECT_FALSE(is_hidden(p)) << p;
}

TEST(KbFiles, DigestAndVectorBytes) {
  EXPECT_EQ(hex_sha256("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  const std::vector<float> v{1.0f, -2.0f};
  EXPECT_EQ(floats_to_blob(v), (std::vector<std::uint8_t>{0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0}));
  EXPECT_TRUE(floats_to_blob({}).empty());
  // Reading back stops at the last whole float.
  auto blob = floats_to_blob(v);
  blob.push_back(0x12);
  EXPECT_EQ(store::decode_embedding(blob), v);
  EXPECT_TRUE(store::decode_embedding(std::vector<std::uint8_t>{1, 2, 3}).empty());
}

}  // namespace
}  // namespace parvix::pipelines::kb
