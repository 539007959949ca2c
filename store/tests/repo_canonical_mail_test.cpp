// The canonical mail row, its merge, the reads back and the recipients.
#include <gtest/gtest.h>

#include "parvix/store/repo_attachments.hpp"
#include "parvix/store/repo_canonical_mail.hpp"
#include "repo_test_support.hpp"

namespace parvix::store {
namespace {

using repo_test::must;
using repo_test::StoreFixture;

constexpr std::int64_t kNow = 1'767'225'600;

CanonicalEmailUpsert mail(std::string id) {
  CanonicalEmailUpsert m;
  m.source_kind = "gmail";
  m.source_message_id = std::move(id);
  return m;
}

class RepoCanonicalMail : public StoreFixture {};

TEST_F(RepoCanonicalMail, FirstCopyFixesItsColumnsAndTimes) {
  auto m = mail("m1");
  m.subject = "Hello";
  auto id = must(upsert_canonical_email(store(), m));
  EXPECT_EQ(scalar<std::string>("SELECT direction FROM emails WHERE id = ?", id), std::string("incoming"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM emails WHERE created_at = 1767225600 AND updated_at = 1767225600 "
                  "AND effective_ts = 1767225600"),
            1);
  auto with_time = mail("m2");
  with_time.received_at = 500;
  auto id2 = must(upsert_canonical_email(store(), with_time));
  EXPECT_EQ(scalar<std::int64_t>("SELECT effective_ts FROM emails WHERE id = ?", id2), 500);
}

TEST_F(RepoCanonicalMail, MergeOfALaterCopyLosesNoText) {
  auto first = mail("m1");
  first.thread_id = "t1";
  first.subject = "Deal";
  first.body_preview = "Body";
  first.from_email = "ann@acme.test";
  first.direction = "outgoing";
  first.received_at = 100;
  first.source = "account:a";
  first.internet_message_id = "  <Abc.Def@Mail.TEST>  ";
  first.is_calendar_invite = true;
  auto id = must(upsert_canonical_email(store(), first));
  EXPECT_EQ(scalar<std::string>("SELECT internet_message_id FROM emails WHERE id = ?", id),
            std::string("abc.def@mail.test"));

  clock_.set_unix_seconds(kNow + 60);
  auto second = mail("m1");
  second.source_kind = "salesforce";
  second.from_email = "bob@acme.test";
  second.direction = "incoming";
  second.received_at = 200;
  second.internet_message_id = "a@b";  // unusable: keeps the stored id
  EXPECT_EQ(must(upsert_canonical_email(store(), second)), id);

  auto conn = store().acquire();
  ASSERT_TRUE(conn);
  auto st = (*conn)->prepare(
      "SELECT source_kind, thread_id, subject, body_preview, from_email, direction, received_at, source, "
      "internet_message_id, is_calendar_invite, effective_ts, created_at, updated_at FROM emails WHERE id = ?",
      id);
  ASSERT_TRUE(st);
  ASSERT_TRUE(*st->step());
  const auto& r = st->row();
  EXPECT_EQ(r.get<std::string>(0).value(), "gmail");
  EXPECT_EQ(r.get<std::string>(1).value(), "t1");
  EXPECT_EQ(r.get<std::string>(2).value(), "Deal");
  EXPECT_EQ(r.get<std::string>(3).value(), "Body");
  EXPECT_EQ(r.get<std::string>(4).value(), "ann@acme.test");
  EXPECT_EQ(r.get<std::string>(5).value(), "outgoing");
  EXPECT_EQ(r.get<std::int64_t>(6).value(), 100);
  EXPECT_EQ(r.get<std::string>(7).value(), "account:a");
  EXPECT_EQ(r.get<std::string>(8).value(), "abc.def@mail.test");
  EXPECT_EQ(r.get<std::int64_t>(9).value(), 1);
  EXPECT_EQ(r.get<std::int64_t>(10).value(), 200);
  EXPECT_EQ(r.get<std::int64_t>(11).value(), kNow);
  EXPECT_EQ(r.get<std::int64_t>(12).value(), kNow + 60);
}

TEST_F(RepoCanonicalMail, LaterValuesReplaceAndTheCalendarFlagSticks) {
  auto first = mail("m1");
  first.subject = "Old";
  must(upsert_canonical_email(store(), first));
  auto second = mail("m1");
  second.subject = "New";
  second.is_calendar_invite = true;
  second.internet_message_id = "<id-123@host>";
  must(upsert_canonical_email(store(), second));
  must(upsert_canonical_email(store(), mail("m1")));
  EXPECT_EQ(scalar<std::string>("SELECT subject FROM emails"), std::string("New"));
  EXPECT_EQ(scalar<std::int64_t>("SELECT is_calendar_invite FROM emails"), 1);
  EXPECT_EQ(scalar<std::string>("SELECT internet_message_id FROM emails"), std::string("id-123@host"));
  for (std::string_view bad : {"no-at-sign-here", "<a@b>", "   "}) {
    auto m = mail(std::string("bad-") + std::string(bad));
    m.internet_message_id = std::string(bad);
    auto id = must(upsert_canonical_email(store(), m));
    EXPECT_FALSE(scalar<std::optional<std::string>>("SELECT internet_message_id FROM emails WHERE id = ?", id)
                     .value()
                     .has_value())
        << bad;
  }
}

TEST_F(RepoCanonicalMail, ReadsByIdsAndByRecency) {
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 3; ++i) {
    auto m = mail("m" + std::to_string(i));
    m.body_preview = "preview " + std::to_string(i);
    m.received_at = i == 2 ? 100 : 50;
    ids.push_back(must(upsert_canonical_email(store(), m)));
  }
  core::Artifact full{"gmail", "email", "m0", "s", "the full body of m0", {}, {}, {}, {}, 0, 1};
  must(upsert_artifact_by_external_id(store(), full));
  core::Artifact empty{"gmail", "email", "m1", "s", "", {}, {}, {}, {}, 0, 1};
  must(upsert_artifact_by_external_id(store(), empty));

  auto by_ids = must(get_canonical_emails_by_ids(store(), std::vector<std::int64_t>{ids[0], 9999, ids[1], ids[0]}));
  ASSERT_EQ(by_ids.size(), 2u);
  std::map<std::int64_t, std::string> bodies;
  for (const auto& e : by_ids) bodies[e.id] = e.body_preview.value_or("");
  EXPECT_EQ(bodies[ids[0]], "the full body of m0");
  EXPECT_EQ(bodies[ids[1]], "preview 1");
  EXPECT_TRUE(must(get_canonical_emails_by_ids(store(), {})).empty());

  std::vector<std::int64_t> many(1200);
  for (std::size_t i = 0; i < many.size(); ++i) many[i] = 100'000 + static_cast<std::int64_t>(i);
  many.push_back(ids[2]);
  EXPECT_EQ(must(get_canonical_emails_by_ids(store(), many)).size(), 1u);

  auto recent = must(get_recent_canonical_emails(store(), 10));
  ASSERT_EQ(recent.size(), 3u);
  EXPECT_EQ(recent[0].id, ids[2]);
  EXPECT_EQ(recent[1].id, ids[1]) << "equal times: higher id first";
  EXPECT_EQ(recent[2].id, ids[0]);
  EXPECT_EQ(recent[0].source_message_id, "m2");
  EXPECT_EQ(recent[0].direction, "incoming");
  EXPECT_TRUE(must(get_recent_canonical_emails(store(), 0)).empty());
  EXPECT_EQ(must(get_recent_canonical_emails(store(), -1)).size(), 3u);
}

TEST_F(RepoCanonicalMail, RecipientTextsOfTheEmailArtifact) {
  core::Artifact a{"gmail", "email", "m1", {}, "body", "ann", "Bob <b@x>", {}, {}, 0, 1};
  must(upsert_artifact_by_external_id(store(), a));
  core::Artifact other{"gmail", "pdf", "m2", {}, "body", {}, "to", "cc", {}, 0, 1};
  must(upsert_artifact_by_external_id(store(), other));
  auto [to, cc] = must(get_email_recipients(store(), "m1"));
  EXPECT_EQ(to, "Bob <b@x>");
  EXPECT_FALSE(cc);
  auto none = must(get_email_recipients(store(), "m2"));
  EXPECT_FALSE(none.first || none.second);
  none = must(get_email_recipients(store(), "missing"));
  EXPECT_FALSE(none.first || none.second);
}

TEST_F(RepoCanonicalMail, RecipientsAreReplacedAsAWhole) {
  auto id = must(upsert_canonical_email(store(), mail("m1")));
  std::vector<RecipientEntry> entries{
      {"to", "   ", "  Ann@ACME.Test "}, {"cc", "Word", "bareword"}, {"cc", "  Bob  ", "bob@acme.test"}};
  must(replace_email_recipients(store(), id, entries));
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_recipients WHERE email_id = " + std::to_string(id)), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_recipients WHERE email = 'ann@acme.test' AND name IS NULL "
                  "AND recipient_type = 'to'"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_recipients WHERE email = 'bob@acme.test' AND name = 'Bob'"), 1);

  // A failing insert rolls the whole replacement back.
  exec("CREATE TRIGGER refuse_boom BEFORE INSERT ON email_recipients WHEN NEW.email = 'boom@x.test' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  std::vector<RecipientEntry> failing{{"to", std::nullopt, "c@acme.test"}, {"to", std::nullopt, "boom@x.test"}};
  EXPECT_FALSE(replace_email_recipients(store(), id, failing));
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_recipients WHERE email IN ('ann@acme.test', 'bob@acme.test')"), 2);
  std::vector<RecipientEntry> one{{"to", std::nullopt, "c@acme.test"}};
  EXPECT_FALSE(replace_email_recipients(store(), id + 100, one)) << "no such mail";
  must(replace_email_recipients(store(), id, {}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_recipients"), 0);
}

}  // namespace
}  // namespace parvix::store
