// The pure duplicate-mail rules: switches, body reading, pair rule and election.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "parvix/store/email_dedup.hpp"
#include "parvix/testing/scoped_env.hpp"

namespace parvix::store {
namespace {

using namespace email_dedup;
using parvix::testing::ScopedEnv;

TEST(EmailDedupSwitches, ModeReadsTheDisableSwitchFirstThenTheModeWord) {
  struct Case {
    std::optional<std::string> disable;
    std::optional<std::string> mode;
    EmailDedupMode expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, EmailDedupMode::Enforce},
      {"1", "shadow", EmailDedupMode::Off},
      {"true", std::nullopt, EmailDedupMode::Enforce},
      {"yes", "shadow", EmailDedupMode::Shadow},
      {" 1", std::nullopt, EmailDedupMode::Enforce},
      {std::nullopt, "SHADOW", EmailDedupMode::Shadow},
      {std::nullopt, " shadow", EmailDedupMode::Enforce},
      {std::nullopt, "", EmailDedupMode::Enforce},
      {std::nullopt, "oFF", EmailDedupMode::Off},
      {std::nullopt, "enforce", EmailDedupMode::Enforce},
      {std::nullopt, "bogus", EmailDedupMode::Enforce},
  };
  for (const auto& c : cases) {
    ScopedEnv env;
    c.disable ? env.set("PARVIX_DISABLE_EMAIL_DEDUP", *c.disable) : env.unset("PARVIX_DISABLE_EMAIL_DEDUP");
    c.mode ? env.set("PARVIX_EMAIL_DEDUP_MODE", *c.mode) : env.unset("PARVIX_EMAIL_DEDUP_MODE");
    EXPECT_EQ(email_dedup_mode(), c.expected) << c.disable.value_or("<unset>") << " / " << c.mode.value_or("<unset>");
  }
}

TEST(EmailDedupSwitches, MaxTierIsClampedAndFallsBackToThree) {
  const std::vector<std::pair<std::optional<std::string>, int>> cases = {
      {std::nullopt, 3}, {"0", 1},  {"1", 1},  {"+2", 2}, {"2", 2}, {"3", 3},   {"7", 3},   {"255", 3}, {"300", 3},
      {"-1", 3},         {" 2", 3}, {"2 ", 3}, {"+", 3},  {"", 3},  {"two", 3}, {"++1", 3}, {"002", 2},
  };
  for (const auto& [value, expected] : cases) {
    ScopedEnv env;
    value ? env.set("PARVIX_EMAIL_DEDUP_MAX_TIER", *value) : env.unset("PARVIX_EMAIL_DEDUP_MAX_TIER");
    EXPECT_EQ(max_tier(), expected) << value.value_or("<unset>");
  }
}

DedupRow preview_row(std::optional<std::string> preview, std::optional<std::int64_t> chars) {
  DedupRow r;
  r.clean_body_preview = std::move(preview);
  r.new_content_chars = chars;
  return r;
}

TEST(EmailDedupRules, ReadabilityChargesMarkupInTheFirst240Characters) {
  EXPECT_EQ(preview_row("<b>Hello</b> there", 120).readability(), 20);
  // 240 two-byte characters, then a tag: counted by characters, so it is free.
  std::string accents;
  for (int i = 0; i < 240; ++i) accents += "\xC3\xA9";
  EXPECT_EQ(preview_row(accents + "<p>", 120).readability(), 120);
  EXPECT_EQ(preview_row(accents.substr(0, 478) + "<p>", 120).readability(), 70);
  EXPECT_EQ(preview_row(std::nullopt, 77).readability(), 77);
  EXPECT_EQ(preview_row(std::nullopt, std::nullopt).readability(), 0);
  EXPECT_EQ(preview_row("<<<", 10).readability(), -140);
}

TEST(EmailDedupRules, LoggedHeaderLines) {
  for (std::string_view yes : {"From: a@b.c", "  to:x", "CC: y", "Bcc:", "SENT: Monday", "Date: today", "Subject: Hi",
                               "\xE2\x80\x83"
                               "From: em space before"})
    EXPECT_TRUE(is_logged_header_line(yes)) << yes;
  for (std::string_view no : {"From : a", "Fromage: x", "Tomorrow: x", "Re: x", "", "From", "> From: x"})
    EXPECT_FALSE(is_logged_header_line(no)) << no;
}

TEST(EmailDedupRules, NormalisedBodyDropsTheOpeningHeaderBlockAndTheFooter) {
  DedupRow logged = preview_row(
      "From: Ann <ann@acme.com>\r\nTo: bob@corp.com\r\nSent: Monday, March 3, 2025 9:15 AM\r\nSubject: Pricing\r\n\r\n"
      "Hello  World\n\nView full correspondence at https://crm.example.com/x",
      10);
  EXPECT_EQ(logged.normalized_clean_body(), "hello world");
  EXPECT_EQ(preview_row("View full correspondence at https://x", 1).normalized_clean_body(), "");
  EXPECT_EQ(preview_row("From: a\nView full correspondence at https://x", 1).normalized_clean_body(), "");
  EXPECT_EQ(preview_row("Hi team,\nFrom: not a header here\n\tThanks", 1).normalized_clean_body(),
            "hi team, from: not a header here thanks");
  EXPECT_EQ(preview_row("  \n Subject: only headers", 1).normalized_clean_body(), "");
  EXPECT_EQ(preview_row(std::nullopt, 1).normalized_clean_body(), "");
  // Full lower-case mapping, no final-sigma rule.
  EXPECT_EQ(preview_row("\xC3\x84RGER \xCE\xA3\xCE\xA3", 1).normalized_clean_body(), "\xC3\xA4rger \xCF\x83\xCF\x83");
}

TEST(EmailDedupRules, SentMarkerIsReadOnlyFromTheOpeningHeaderBlock) {
  std::string body = "\n From: a@b.com\r\nSENT:    Tue, 4 Mar 2025 10:00  \r\nTo: c@d.com\n\nBody";
  auto marker = logged_sent_marker(body);
  ASSERT_TRUE(marker);
  EXPECT_EQ(*marker, "Tue, 4 Mar 2025 10:00");
  EXPECT_GE(marker->data(), body.data());  // a slice of the body
  EXPECT_FALSE(logged_sent_marker("From: a\n\nSent: Monday"));
  EXPECT_FALSE(logged_sent_marker("From: a\nHello\nSent: Monday"));
  EXPECT_FALSE(logged_sent_marker("Hello\nSent: Monday"));
  EXPECT_FALSE(logged_sent_marker(""));
  EXPECT_EQ(logged_sent_marker("Sent:\nSent: Friday"), std::optional<std::string_view>("Friday"));
  std::string twelve;
  for (int i = 0; i < 11; ++i) twelve += "To: x\n";
  EXPECT_EQ(logged_sent_marker(twelve + "Sent: late"), std::optional<std::string_view>("late"));
  EXPECT_FALSE(logged_sent_marker(twelve + "To: x\nSent: too late"));
}

TEST(EmailDedupRules, BodyContainment) {
  EXPECT_TRUE(body_containment("same text", "same text"));
  EXPECT_TRUE(body_containment("abc", "xabcx"));
  EXPECT_TRUE(body_containment("xabcx", "abc"));
  EXPECT_FALSE(body_containment("0123456789", "aaaaa0123456789bbbbbbbbbb"));  // 10 of 25: under half
  EXPECT_FALSE(body_containment("abc", ""));
  EXPECT_FALSE(body_containment("", ""));
  // 200 characters whose middle differs: head and tail of 80 still found.
  std::string head(80, 'h'), tail(80, 't');
  std::string longer = head + std::string(60, 'm') + tail + " signature";
  std::string shorter = head + std::string(40, 'X') + tail;
  EXPECT_TRUE(body_containment(shorter, longer));
  EXPECT_FALSE(body_containment(head + std::string(40, 'X') + "tail differs" + std::string(68, 'q'), longer));
  // At 39 characters only the whole text counts.
  std::string s39 = std::string(20, 'a') + "Z" + std::string(18, 'b');
  std::string l39 = std::string(20, 'a') + "_" + std::string(18, 'b') + "!!";
  EXPECT_FALSE(body_containment(s39, l39));
}

DedupRow row(std::int64_t id) {
  DedupRow r;
  r.id = id;
  r.source_kind = "gmail";
  r.from_email = "ann@acme.com";
  r.direction = "incoming";
  r.received_at = 1'700'000'000;
  r.content_fingerprint = "fp";
  r.new_content_chars = 120;
  r.thread_key = "pricing";
  return r;
}

TEST(EmailDedupRules, PairRule) {
  const RecipientSets shared = {{1, {"bob@corp.com", "cy@corp.com"}}, {2, {"cy@corp.com"}}};
  const RecipientSets disjoint = {{1, {"bob@corp.com"}}, {2, {"dee@corp.com"}}};
  const RecipientSets one_sided = {{1, {"cy@corp.com"}}};
  struct Case {
    std::string name;
    std::function<void(DedupRow&, DedupRow&)> change;
    const RecipientSets* recipients;
    int tier;
    bool same;
  };
  auto salesforce = [](DedupRow& r) { r.source_kind = "salesforce"; };
  const std::vector<Case> cases = {
      {"fingerprint, same sender, shared recipient", [](DedupRow&, DedupRow&) {}, &shared, 3, true},
      {"fingerprint at tier 2", [](DedupRow&, DedupRow&) {}, &shared, 2, true},
      {"fingerprint alone at tier 1", [](DedupRow&, DedupRow&) {}, &shared, 1, false},
      {"message id at tier 1 even for an invitation",
       [](DedupRow& a, DedupRow& b) {
         a.internet_message_id = b.internet_message_id = "x@y.z";
         a.is_calendar_invite = 1;
         a.content_fingerprint = "other";
       },
       &disjoint, 1, true},
      {"empty message ids do not match",
       [](DedupRow& a, DedupRow& b) { a.internet_message_id = b.internet_message_id = ""; }, &disjoint, 1, false},
      {"calendar invitation never pairs by fingerprint", [](DedupRow& a, DedupRow&) { a.is_calendar_invite = 1; },
       &shared, 3, false},
      {"39 new characters on both sides",
       [](DedupRow& a, DedupRow& b) { a.new_content_chars = b.new_content_chars = 39; }, &shared, 3, false},
      {"40 new characters on one side",
       [](DedupRow& a, DedupRow& b) {
         a.new_content_chars = 40;
         b.new_content_chars = std::nullopt;
       },
       &shared, 3, true},
      {"36 hours apart", [](DedupRow&, DedupRow& b) { *b.received_at += 129'600; }, &shared, 3, true},
      {"36 hours and a second apart", [](DedupRow&, DedupRow& b) { *b.received_at -= 129'601; }, &shared, 3, false},
      {"received at 0", [](DedupRow& a, DedupRow& b) { a.received_at = b.received_at = 0; }, &shared, 3, false},
      {"received time missing", [](DedupRow& a, DedupRow&) { a.received_at.reset(); }, &shared, 3, false},
      {"fingerprints differ", [](DedupRow&, DedupRow& b) { b.content_fingerprint = "fq"; }, &shared, 3, false},
      {"fingerprint missing",
       [](DedupRow& a, DedupRow& b) { a.content_fingerprint = b.content_fingerprint = std::nullopt; }, &shared, 3,
       false},
      {"mailbox copies without a shared recipient", [](DedupRow&, DedupRow&) {}, &disjoint, 3, false},
      {"mailbox copy without recipients", [](DedupRow&, DedupRow&) {}, &one_sided, 3, false},
      {"sender differs only in case", [](DedupRow&, DedupRow& b) { b.from_email = "ANN@Acme.com"; }, &shared, 3, true},
      {"mailbox copies from different senders", [](DedupRow&, DedupRow& b) { b.from_email = "eve@acme.com"; }, &shared,
       3, false},
      {"connector copy from a different sender",
       [&](DedupRow&, DedupRow& b) {
         salesforce(b);
         b.from_email = "crm@salesforce.com";
       },
       &disjoint, 3, true},
      {"connector copy without a sender",
       [&](DedupRow&, DedupRow& b) {
         b.source_kind = "mailbox";
         b.subject = "  [Gong Out] Pricing";
         b.from_email.reset();
       },
       &disjoint, 3, true},
      {"connector copy from the same sender", [&](DedupRow& a, DedupRow&) { salesforce(a); }, &disjoint, 3, true},
  };
  for (const auto& c : cases) {
    auto a = row(1), b = row(2);
    c.change(a, b);
    EXPECT_EQ(pair_is_same_message(a, b, *c.recipients, c.tier), c.same) << c.name;
    EXPECT_EQ(pair_is_same_message(b, a, *c.recipients, c.tier), c.same) << c.name << " (swapped)";
  }
}

TEST(EmailDedupRules, SurvivorElectionOrder) {
  auto mailbox = row(5);
  mailbox.new_content_chars = 10;
  auto connector = row(1);
  connector.source_kind = "salesforce";
  connector.new_content_chars = 5000;
  connector.internet_message_id = "m@x.y";
  std::vector<DedupRow> group{connector, mailbox};
  EXPECT_EQ(elect_survivor(group).id, 5) << "a connector copy never beats a mailbox copy";

  auto plain = row(1), with_id = row(9);
  with_id.internet_message_id = "m@x.y";
  group = {plain, with_id};
  EXPECT_EQ(elect_survivor(group).id, 9) << "equal readability: the copy with a message id";

  auto readable = row(7);
  readable.new_content_chars = 121;
  group = {plain, with_id, readable};
  EXPECT_EQ(elect_survivor(group).id, 7) << "readability before message id";

  auto early = row(8), late = row(2), timeless = row(1);
  early.received_at = 100;
  late.received_at = 200;
  timeless.received_at.reset();
  group = {timeless, late, early};
  EXPECT_EQ(elect_survivor(group).id, 8) << "earlier time; a missing time is latest";
  group = {row(4), row(3), row(6)};
  EXPECT_EQ(elect_survivor(group).id, 3) << "equal rank: lower id";
}

TEST(EmailDedupRules, DayKey) {
  auto r = row(1);
  EXPECT_EQ(day_key(r), "pricing|incoming|day:19675");
  r.thread_key.reset();
  r.direction.reset();
  r.received_at = 0;
  EXPECT_EQ(day_key(r), "||day:0");
}

}  // namespace
}  // namespace parvix::store
