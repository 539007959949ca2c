// Mail identities, thread keys and the connector-copy rules.
#include <gtest/gtest.h>

#include <algorithm>

#include "parvix/core/email_identity.hpp"

namespace parvix::core::email_identity {
namespace {

constexpr std::string_view kExampleBody =
    "Hello   Team,\n\nPrice is OK.\n\n-----Original Message-----\nFrom: x";
constexpr std::string_view kExampleBodyHash = "8dfaeab3e838e0be1b5a1e7b01a5146027583087314a6bc3813eb85e6063d798";

TEST(EmailIdentity, PatternsAreTheStoredTexts) {
  EXPECT_EQ(kQuoteBreakPattern.size(), 141u);
  EXPECT_EQ(kSubjectPrefixPattern.size(), 58u);
}

TEST(EmailIdentity, WorkedExampleGivesStoredDigests) {
  EXPECT_EQ(normalized_body(kExampleBody), "hello team, price is ok.");
  const auto id = compute_email_identity("Re: Pricing", kExampleBody, true);
  EXPECT_EQ(id.body_hash, kExampleBodyHash);
  EXPECT_EQ(id.body_chars, 24u);
  EXPECT_EQ(id.identity, sha256_hex(std::string("v1|pricing|true|") + std::string(kExampleBodyHash)));
  EXPECT_EQ(id.identity, "2b6f61dd1409542c09ac02c30a2f07af8c8a7eae48568f76f2fd67eb1318ea50");

  const auto incoming = compute_email_identity("Re: Pricing", kExampleBody, false);
  EXPECT_NE(incoming.identity, id.identity);
  EXPECT_EQ(incoming.body_hash, id.body_hash);

  // Quoted history below the break does not take part.
  const auto other_history = compute_email_identity(
      "RE: pricing", "Hello Team,\nPrice is OK.\n-----Original Message-----\nFrom: someone else\nTotally different",
      true);
  EXPECT_EQ(other_history, id);
}

TEST(EmailIdentity, ThreadSubjectKeys) {
  struct Case {
    std::string_view subject, key;
  };
  const Case cases[] = {
      {"RE: Fwd: [EXT] Pricing update", "pricing update"},
      {"Re:", ""},
      {"   ", "(no subject)"},
      {"", "(no subject)"},
      {"Re : hello", "hello"},
      {"AW:  SV: Angebot Änderung", "angebot Änderung"},
      {"[A tag that is longer than twenty] Hi", "[a tag that is longer than twenty] hi"},
      {"Regarding: x", "regarding: x"},
      {"Hello Re: x", "hello re: x"},
      {"\u00a0Re: Budget", "budget"},  // a no-break space is white space
      {"\u3000FWD:\u2003tr: x", "x"},
      {"[ext]\n[a] re:  Done", "done"},
      {"Fwd: Re: Re: Done ", "done"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_subject_for_thread(c.subject), c.key) << c.subject;
}

TEST(EmailIdentity, StripQuotedTextFindsTheFirstBreak) {
  struct Case {
    std::string_view body, kept;
  };
  const Case cases[] = {
      {"", ""},
      {"> earlier\nmore", ""},
      {"Thanks, see below.\n\nOn Mon, Jan 6, 2025 at 9:00 AM Bob wrote:\n> hi", "Thanks, see below."},
      {"Thanks, see below.\r\n\r\nOn Mon, Jan 6, 2025 at 9:00 AM Bob wrote:\r\n> hi", "Thanks, see below."},
      {"Keep\nON x WROTE:  \nold", "Keep"},
      {"a > b\nc", "a > b\nc"},
      {"Sent from my phone\n________________________________\nFrom: y", "Sent from my phone"},
      {"Sent from my phone\r\n________________________________\r\nFrom: y", "Sent from my phone"},
      {"New\n-----  original message-----\nold", "New"},
      {"New\n-----original  message-----\nold", "New\n-----original  message-----\nold"},
      {"Reply\r\n> quoted\r\n", "Reply"},
      {"Only 31\n_______________________________\nx", "Only 31\n_______________________________\nx"},
      {"On that day we wrote: nothing\nend", "On that day we wrote: nothing\nend"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_quoted_text(c.body), c.kept) << c.body;
}

TEST(EmailIdentity, QuoteBreakCountsCharactersNotBytes) {
  // 80 two-byte characters between "on " and " wrote:" still break; 81 do not.
  std::string name80, name81;
  for (int i = 0; i < 80; ++i) name80 += "é";
  name81 = name80 + "é";
  EXPECT_EQ(strip_quoted_text("top\non " + name80 + " wrote:\nold"), "top");
  EXPECT_EQ(strip_quoted_text("top\non " + name81 + " wrote:\nold"), "top\non " + name81 + " wrote:\nold");
}

TEST(EmailIdentity, NormalizedBodyLowersEachCharacterAlone) {
  EXPECT_EQ(normalized_body("Hello   Team,\n\nPrice is OK."), "hello team, price is ok.");
  // No final-sigma rule; İ takes its full mapping.
  EXPECT_EQ(normalized_body("ΟΔΟΣ\u00a0\u2028İ"), "οδοσ i\u0307");
  EXPECT_EQ(compute_email_identity("", "ΟΔΟΣ", false).body_chars, 4u);
  EXPECT_EQ(normalized_body(" \t\n"), "");
}

TEST(EmailIdentity, MessageIds) {
  EXPECT_EQ(normalize_message_id(" <Ann@B.Test> "), "ann@b.test");
  EXPECT_EQ(normalize_message_id("<<Ann@B.Test>>"), "<ann@b.test>");
  EXPECT_EQ(normalize_message_id("< ab@cd.e >"), "ab@cd.e");
  EXPECT_EQ(normalize_message_id("ÄB@CD.E"), "Äb@cd.e");
  EXPECT_EQ(normalize_message_id("<a@b.c>"), std::nullopt);  // 5 bytes inside
  EXPECT_EQ(normalize_message_id("<abcdefgh>"), std::nullopt);
  EXPECT_EQ(normalize_message_id(""), std::nullopt);
  EXPECT_EQ(normalize_message_id("<>"), std::nullopt);
}

TEST(EmailIdentity, ConnectorCopySource) {
  EXPECT_TRUE(is_connector_copy_source("hubspot", std::nullopt));
  EXPECT_TRUE(is_connector_copy_source("pipedrive", "Hi"));
  EXPECT_FALSE(is_connector_copy_source("Salesforce", "Quarterly review"));
  EXPECT_FALSE(is_connector_copy_source(" salesforce", std::nullopt));
  EXPECT_TRUE(is_connector_copy_source(std::nullopt, "  [Gong Out] Call notes"));
  EXPECT_TRUE(is_connector_copy_source("gmail", "\u00a0[Gong In] Intro"));
  EXPECT_FALSE(is_connector_copy_source(std::nullopt, "[gong out] call notes"));
  EXPECT_FALSE(is_connector_copy_source(std::nullopt, "Re: [Gong In] x"));
  EXPECT_FALSE(is_connector_copy_source(std::nullopt, std::nullopt));
}

TEST(EmailIdentity, CopyPreferenceOrder) {
  std::vector<CopyCandidate> group = {
      {.id = 7, .source_kind = "hubspot", .subject = "x", .received_at = std::nullopt},
      {.id = 3, .source_kind = "salesforce", .subject = "x", .received_at = std::nullopt},
      {.id = 9, .source_kind = "hubspot", .subject = "x", .received_at = 100},
      {.id = 12, .source_kind = "gmail", .subject = "x", .received_at = 500},
      {.id = 11, .source_kind = "gmail", .subject = "[Gong Out] x", .received_at = 1},
      {.id = 10, .source_kind = "gmail", .subject = "x", .received_at = 500},
  };
  sort_by_copy_preference(group);
  std::vector<std::int64_t> ids;
  for (const auto& m : group) ids.push_back(m.id);
  // Mailbox copies first (the later one beats the earlier connector copies),
  // then received time (absent is 0), then id.
  EXPECT_EQ(ids, (std::vector<std::int64_t>{10, 12, 3, 7, 11, 9}));
}

constexpr std::int64_t kDay = 20'000LL * 86'400;  // 00:00:00 UTC

TEST(EmailIdentity, ConnectorCopyTwins) {
  const TwinMail reference{.source_kind = "gmail",
                           .subject = "Pricing",
                           .thread_key = "pricing",
                           .direction = "incoming",
                           .received_at = kDay + 3'600};
  const TwinMail twin{.source_kind = "hubspot",
                      .subject = "Pricing",
                      .thread_key = "pricing",
                      .direction = "incoming",
                      .received_at = kDay + 86'399};
  auto with = [&](auto change) {
    TwinMail c = twin;
    change(c);
    return c;
  };
  const std::vector<TwinMail> candidates = {
      twin,
      with([](TwinMail& c) { c.taken = true; }),
      with([](TwinMail& c) { c.source_kind = "gmail"; }),
      with([](TwinMail& c) { c.is_calendar_invite = true; }),
      with([](TwinMail& c) { c.thread_key = "pricing "; }),
      with([](TwinMail& c) { c.thread_key = std::nullopt; }),
      with([](TwinMail& c) { c.direction = std::nullopt; }),
      with([](TwinMail& c) { c.direction = "Incoming"; }),
      with([](TwinMail& c) { c.received_at = kDay - 1; }),  // 23:59:59 of the day before
      with([](TwinMail& c) { c.received_at = std::nullopt; }),
      with([](TwinMail& c) {
        c.source_kind = "gmail";
        c.subject = "[Gong In] Pricing";
        c.received_at = kDay;
      }),
  };
  EXPECT_EQ(connector_copy_twins(reference, candidates), (std::vector<std::size_t>{0, 10}));

  // Two absent directions are equal; a reference without received time has no twins.
  TwinMail no_direction = reference;
  no_direction.direction = std::nullopt;
  EXPECT_TRUE(is_connector_copy_twin(no_direction, with([](TwinMail& c) { c.direction = std::nullopt; })));
  TwinMail no_time = reference;
  no_time.received_at = 0;
  EXPECT_FALSE(is_connector_copy_twin(no_time, twin));
  TwinMail no_key = reference;
  no_key.thread_key = std::nullopt;
  EXPECT_FALSE(is_connector_copy_twin(no_key, with([](TwinMail& c) { c.thread_key = std::nullopt; })));
}

}  // namespace
}  // namespace parvix::core::email_identity
