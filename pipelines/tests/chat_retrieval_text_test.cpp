#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parvix/pipelines/chat_retrieval_patterns.hpp"
#include "parvix/pipelines/chat_retrieval_text.hpp"
#include "parvix/testing/fake_clock.hpp"
#include "parvix/testing/scoped_env.hpp"

namespace parvix::pipelines::chat::retrieval {
namespace {

using types::ChatChunk;
using types::EmailRow;

TEST(ChatPatterns, EveryFixedPatternCompiles) {
  EXPECT_NE(IMPORT_PREFIX_RE(), nullptr);
  EXPECT_NE(HTML_TAG_RE(), nullptr);
  EXPECT_NE(QUOTED_BLOCK_RE(), nullptr);
  EXPECT_NE(SIGNATURE_RE(), nullptr);
}

TEST(ChatPatterns, QuotedBlockLines) {
  const std::string many_froms = [] {
    std::string s;
    for (int i = 0; i < 20000; ++i) s += "From:Sent:";
    return s;
  }();
  const std::string many_ons = [] {
    std::string s;
    for (int i = 0; i < 60000; ++i) s += "On ";
    return s;
  }();
  struct Case {
    std::string line;
    bool quoted;
  };
  const std::vector<Case> cases = {
      {">", true},
      {">> nested", true},
      {" > indented", false},  // dropped by its own rule, without ending the text
      {"On Mon, 3 Jun 2024 at 10:00, Ann <ann@x.com> wrote:", true},
      {"Yes. On Monday Ann wrote: fine", true},
      {"On wrote:", false},
      {"On  wrote:", false},
      {"On x wrote:", true},
      {"Once I wrote: no", false},
      {"From: Bob Sent: Monday To: Ann", true},
      {"From:Sent:To:", true},
      {"Sent: Monday From: Bob To: Ann", false},
      {"From: Bob To: Ann Sent: Monday", false},
      {"-----Original Message-----", true},
      {"text ________________________________ text", true},
      {"_______________________________", false},
      {many_froms, false},
      {many_froms + "To:", true},
      {many_ons, false},
      {many_ons + "x wrote:", true},
  };
  const auto* re = QUOTED_BLOCK_RE();
  ASSERT_NE(re, nullptr);
  for (const auto& c : cases) EXPECT_EQ(re->is_match(c.line), c.quoted) << c.line.substr(0, 60);
}

TEST(ChatTimeFormats, AbsoluteTimes) {
  struct Case {
    std::int64_t secs;
    const char* text;
  };
  const std::vector<Case> cases = {
      {1700000000, "2023-11-14 22:13 UTC"},
      {-1, "1969-12-31 23:59 UTC"},
      {0, "1970-01-01 00:00 UTC"},
      {951782400, "2000-02-29 00:00 UTC"},
      {-62135596800, "0001-01-01 00:00 UTC"},
      {-62167219200, "0000-01-01 00:00 UTC"},
      {-62198755200, "-0001-01-01 00:00 UTC"},
      {253402300800, "+10000-01-01 00:00 UTC"},
      {INT64_MAX, "9223372036854775807"},
      {INT64_MIN, "-9223372036854775808"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_unix_timestamp(c.secs), c.text) << c.secs;
}

TEST(ChatTimeFormats, RelativeTimesReadTheClock) {
  testing::FakeClock clock(1'800'000'000);
  const std::int64_t now = 1'800'000'000;
  struct Case {
    std::int64_t ago;
    std::string text;
  };
  const std::vector<Case> cases = {
      {0, "just now"},
      {59, "just now"},
      {60, "1m ago"},
      {3599, "59m ago"},
      {3600, "1h ago"},
      {86399, "23h ago"},
      {86400, "1d ago"},
      {31'536'000, "365d ago"},
      {31'536'001, format_unix_timestamp(now - 31'536'001)},
      {-1, format_unix_timestamp(now + 1)},
  };
  for (const auto& c : cases) EXPECT_EQ(format_relative_timestamp(now - c.ago, clock), c.text) << c.ago;
  EXPECT_EQ(format_relative_timestamp(INT64_MIN, clock), format_unix_timestamp(INT64_MIN));
}

TEST(ChatAmounts, CompactMoneyRoundsHalfToEven) {
  struct Case {
    double amount;
    const char* text;
  };
  const std::vector<Case> cases = {
      {999.6, "$1000"}, {1500, "$2k"},   {2500, "$2k"},       {-2'500'000, "$-2.5M"}, {1.5e9, "$1.5B"},
      {0, "$0"},        {-999, "$-999"}, {999'999, "$1000k"}, {1'000'000, "$1.0M"},   {-1e12, "$-1000.0B"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_amount_compact(c.amount), c.text) << c.amount;
}

TEST(ChatExcerpts, HeadTailAndCollapse) {
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += static_cast<char>('a' + i % 26);
  EXPECT_EQ(head_tail_excerpt(hundred, 10), hundred.substr(0, 2) + "\n...[truncated]...\n" + hundred.substr(92));
  EXPECT_EQ(head_tail_excerpt(hundred, 100), hundred);
  // Characters, not bytes.
  EXPECT_EQ(head_tail_excerpt("ééééé", 5), "ééééé");
  EXPECT_EQ(head_tail_excerpt("äbcdéfgh", 4), "ä\n...[truncated]...\nfgh");
  EXPECT_EQ(head_tail_excerpt("abc", 0), "\n...[truncated]...\n");

  EXPECT_EQ(collapse_whitespace("\n\n  a  b \r\n\r\n \n\t\nc\n\n"), "a  b\n\nc");
  EXPECT_EQ(collapse_whitespace(" \n \n"), "");
}

TEST(ChatCitations, SnippetsLinksAndCopiedFields) {
  ChatChunk ascii{"email-1", "email", "1", "  " + std::string(300, 'a') + "  ", "", "Hello", 77, 0.5};
  ChatChunk exact{"kb-1", "kb", "pricing", std::string(240, 'b'), "", std::nullopt, 0, 0};
  // "é" takes bytes 239 and 240, so it straddles the cut and is left out.
  ChatChunk straddle{"t-1", "transcript", "imp_1_x", std::string(239, 'c') + "\u00e9tail", "", std::nullopt, 0, 0};
  auto cites = build_citations({ascii, exact, straddle});
  ASSERT_EQ(cites.size(), 3u);
  EXPECT_EQ(cites[0].snippet, std::string(240, 'a') + "...");
  EXPECT_EQ(cites[0].title, "Hello");
  EXPECT_EQ(cites[0].created_at, 77);
  EXPECT_EQ(cites[0].deep_link, "/emails/1");
  EXPECT_EQ(cites[1].snippet, std::string(240, 'b'));
  EXPECT_EQ(cites[1].deep_link, "/knowledge/pricing");
  EXPECT_EQ(cites[2].snippet, std::string(239, 'c') + "...");
  EXPECT_EQ(cites[2].deep_link, "/transcripts/imp_1_x");
  EXPECT_TRUE(build_citations({}).empty());
}

TEST(ChatCitations, DeepLinksKeepTheSourceIdInOneSegment) {
  struct Case {
    const char* type;
    const char* id;
    const char* link;
  };
  const std::vector<Case> cases = {
      {"kb", "pricing", "/knowledge/pricing"},
      {"KB", "pricing", "/emails/pricing"},
      {"emails", "42", "/emails/42"},
      {"product_help", "getting-started", "/help/getting-started"},
      {"attachment", "att_9", "/attachments/att_9"},
      {"transcript", "gong:call-1.v2~x@y", "/transcripts/gong:call-1.v2~x@y"},
      {"kb", "../settings", "/knowledge/..%2Fsettings"},
      {"kb", "a?b#c d", "/knowledge/a%3Fb%23c%20d"},
      {"kb", "..", "/knowledge/%2E%2E"},
      {"kb", ".", "/knowledge/%2E"},
      {"kb", "...", "/knowledge/..."},
      {"kb", "r\u00e9sum\u00e9%", "/knowledge/r%C3%A9sum%C3%A9%25"},
  };
  for (const auto& c : cases) EXPECT_EQ(build_deep_link(c.type, c.id), c.link) << c.type << " " << c.id;
}

class ChatMailText : public ::testing::Test {
 protected:
  void SetUp() override { env_.unset("PARVIX_CHAT_DEEP_CONTEXT"); }
  testing::ScopedEnv env_;
};

TEST_F(ChatMailText, QuotesSignaturesAndMarkupAreRemoved) {
  struct Case {
    const char* name;
    std::string body;
    std::string clean;
  };
  const std::vector<Case> cases = {
      {"reply header", "Sounds good.\n\nOn Mon, 3 Jun 2024, Ann wrote:\n> earlier text", "Sounds good."},
      {"indented quote", "First line\n   > quoted aside\nThird line", "First line\nThird line"},
      {"signature", "Thanks!\n-- \nSent from my phone", "Thanks!"},
      {"outlook header", "Yes.\r\nFrom: Bob Sent: Monday To: Ann\r\nold", "Yes."},
      {"original message", "Noted\n-----Original Message-----\nold\nmore", "Noted"},
      {"disclaimer any case", "Body\nconfidential: do not forward", "Body"},
      {"html", "<p>Hello&nbsp;<b>there</b></p><br/>a &amp;lt; b &quot;q&quot; &#39;s&apos;",
       "Hello  there   a < b \"q\" 's'"},
      {"multi-line tag", "<div\nclass=\"x\">Kept</div>", "Kept"},
      {"blank runs", "a\n\n\n\nb\n", "a\n\nb"},
      {"quote mark mid line kept", "a > b", "a > b"},
      {"all quoted", "> only\n> quotes", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_email_text(c.body), c.clean) << c.name;
}

TEST_F(ChatMailText, InvalidUtf8StillLosesItsMarkup) {
  EXPECT_EQ(clean_email_text("<b>ok</b> \xff bye"), "ok  \xef\xbf\xbd bye");
}

TEST_F(ChatMailText, SizeCapFollowsTheDeepContextSwitch) {
  const std::string quotation = "\n> " + std::string(30000, 'q');
  const std::string body = "ok\nOn Tue, Ann wrote:" + quotation;
  EXPECT_EQ(clean_email_text(body), "ok");

  env_.set("PARVIX_CHAT_DEEP_CONTEXT", "1");
  const std::string deep = clean_email_text(body);
  ASSERT_EQ(deep.size(), 24003u);
  EXPECT_EQ(deep.substr(0, 28), "ok\nOn Tue, Ann wrote:\n> qqqq");
  EXPECT_TRUE(deep.ends_with("q..."));
  // Forty characters of new text are enough to drop the quotation.
  const std::string forty(40, 'n');
  EXPECT_EQ(clean_email_text(forty + "\n> quoted"), forty);

  env_.unset("PARVIX_CHAT_DEEP_CONTEXT");
  const std::string long_text = std::string(7999, 'x') + "\u00e9" + "yyy";
  EXPECT_EQ(clean_email_text(long_text), std::string(7999, 'x') + "...");
}

TEST_F(ChatMailText, RenderedMailChunks) {
  EmailRow full;
  full.from_name = "Ann Lee";
  full.from_email = "ann@example.com";
  full.to_field = "bob@example.com";
  full.cc_field = "";
  full.subject = "Renewal";
  full.effective_ts = 1700000000;
  full.full_body = "<p>Hi Bob</p>\nOn Monday, Bob wrote:\n> old";
  EXPECT_EQ(render_email_chunk(full),
            "From: Ann Lee <ann@example.com>\nTo: bob@example.com\n"
            "Date: 2023-11-14 22:13 UTC\nSubject: Renewal\n\nHi Bob");

  EmailRow field = full;
  field.from_field = "\"Ann\" <ann@example.com>";
  field.full_body.reset();
  EXPECT_EQ(render_email_chunk(field),
            "From: \"Ann\" <ann@example.com>\nTo: bob@example.com\n"
            "Date: 2023-11-14 22:13 UTC\nSubject: Renewal");

  EmailRow address_only;
  address_only.from_name = "";
  address_only.from_email = "ann@example.com";
  address_only.effective_ts = -5;
  EXPECT_EQ(render_email_chunk(address_only), "From: ann@example.com");

  EmailRow body_only;
  body_only.from_name = "Nobody";
  body_only.full_body = "  just the body  ";
  EXPECT_EQ(render_email_chunk(body_only), "just the body");

  EXPECT_EQ(render_email_chunk(EmailRow{}), std::nullopt);
  EmailRow quoted_only;
  quoted_only.full_body = "> all quoted";
  quoted_only.subject = "";
  EXPECT_EQ(render_email_chunk(quoted_only), std::nullopt);
}

}  // namespace
}  // namespace parvix::pipelines::chat::retrieval
