// Participants as people and companies, and the sent-domain allowlist.
#include "parvix/pipelines/participants.hpp"

#include <gtest/gtest.h>

#include "parvix/pipelines/sent_allowlist.hpp"
#include "parvix/store/repo_attachments.hpp"
#include "parvix/testing/store_fixture.hpp"
#include "website_fixture.hpp"

namespace parvix::pipelines {
namespace {

using Stage = ParticipantExtractionStage;

TEST(Participants, Normalising) {
  auto p = Stage::normalize_participant("  ANN@Sub.Example.co.uk ", std::string("  Ann  Lee "), "from", {});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->email, "ann@sub.example.co.uk");
  EXPECT_EQ(p->domain, "sub.example.co.uk");
  EXPECT_EQ(p->registrable_domain, "example.co.uk");
  EXPECT_EQ(p->display_name, "Ann  Lee");
  EXPECT_TRUE(p->is_external);
  EXPECT_FALSE(Stage::normalize_participant("nobody", {}, "to", {}));
  EXPECT_FALSE(Stage::normalize_participant("a@b@c.com", {}, "to", {}));
  EXPECT_FALSE(Stage::normalize_participant("noreply@acme.com", {}, "to", {}));
  EXPECT_FALSE(Stage::normalize_participant("x@bounce.mailgun.net", {}, "to", {}));
  EXPECT_FALSE(Stage::normalize_participant("bob@acme.com", std::string("   "), "to", {})->display_name);
  EXPECT_FALSE(Stage::normalize_participant("bob@acme.com", {}, "to", {"acme.com"})->is_external);
  auto all = Stage::extract_participants(InputAddress{"a@x.com", {}}, {{"bad", {}}, {"b@x.com", {}}}, {{"b@x.com", {}}}, {});
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2].role, "cc");
}

class ParticipantStore : public testing::StoreTestBase {
 protected:
  testing_site::FakeSite site;  // knows no names: every enrichment fails without a connection
  Stage stage{site.stage};
};

TEST_F(ParticipantStore, OnePersonOneCompanyAndAttributions) {
  auto ps = Stage::extract_participants(InputAddress{"ANN@Sub.Example.co.uk ", "Ann"},
                                        {{"ann@sub.example.co.uk", " Ann "}}, {{"Ann@sub.example.co.uk", {}}}, {});
  ASSERT_EQ(ps.size(), 3u);
  ASSERT_TRUE(stage.persist_participants(store(), ps, std::string("m1"), 100));
  EXPECT_EQ(count("SELECT count(*) FROM people"), 1);
  EXPECT_EQ(*scalar<std::string>("SELECT name || '|' || display_name FROM people"), "Ann|Ann");
  EXPECT_EQ(count("SELECT count(*) FROM companies"), 1);
  EXPECT_EQ(*scalar<std::string>("SELECT name || '|' || registrable_domain || '|' || display_name_guess FROM companies"),
            "example.co.uk|example.co.uk|Ann");
  EXPECT_EQ(*scalar<std::string>("SELECT domain FROM company_domains"), "example.co.uk");
  EXPECT_EQ(count("SELECT count(*) FROM entity_attributions WHERE entity_type = 'person' AND message_id = 'm1'"), 2);
  EXPECT_EQ(*scalar<std::string>("SELECT enrich_status FROM companies"), "failed");
  EXPECT_EQ(site.transport->calls, 0);

  // An older sighting never moves last_seen_at back.
  ASSERT_TRUE(stage.persist_participants(store(), {ps[0]}, std::nullopt, 50));
  EXPECT_EQ(*scalar<std::int64_t>("SELECT last_seen_at FROM people"), 100);
}

TEST_F(ParticipantStore, FreeMailGivesAPersonWithoutCompany) {
  auto ps = Stage::extract_participants(InputAddress{"joe@gmail.com", "Joe"}, {{"kim@mail.yahoo.com", {}}}, {}, {});
  ASSERT_TRUE(stage.persist_participants(store(), ps, std::nullopt, std::nullopt));
  EXPECT_EQ(count("SELECT count(*) FROM people WHERE company_id IS NULL"), 2);
  EXPECT_EQ(count("SELECT count(*) FROM companies"), 0);
  EXPECT_EQ(*scalar<std::int64_t>("SELECT last_seen_at FROM people WHERE email = 'joe@gmail.com'"), clock_.unix_seconds());
}

class SentAllowlist : public testing::StoreTestBase {
 protected:
  core::CanonicalEmail sent(std::string id, std::string to, std::optional<std::string> cc = std::nullopt,
                            std::optional<std::string> body = std::nullopt) {
    core::Artifact a{"gmail", "email", id, std::string("Hi"), body, {}, to, cc, {}, 0, 1};
    EXPECT_TRUE(store::upsert_artifact_by_external_id(store(), a));
    core::CanonicalEmail m;
    m.source_message_id = id;
    m.subject = "Hi";
    m.body_preview = body;
    m.direction = "outgoing";
    m.received_at = 500;
    return m;
  }
  int passes = 0;
  SentAllowlistBuilder builder{[this](const store::ValidatedStore&, std::int64_t) -> store::StoreResult<std::uint64_t> {
    ++passes;
    return 0;
  }};
};

TEST_F(SentAllowlist, RecipientDomainsOncePerMail) {
  EXPECT_EQ(SentAllowlistBuilder::extract_recipient_emails("Ann <Ann@Acme.com>, bob@acme.com; noreply@acme.com, <>, \"Quoted\""),
            (std::vector<std::string>{"ann@acme.com", "bob@acme.com", "noreply@acme.com"}));
  auto m = sent("m1", "Ann <Ann@Acme.com>, bob@acme.com; noreply@acme.com", "x@sub.acme.com, y@em.sendgrid.net");
  m.id = 7;
  EXPECT_EQ(builder.process_sent_email(store(), m), 2u);
  EXPECT_EQ(*scalar<std::int64_t>("SELECT sent_message_count FROM sent_domain_allowlist WHERE registrable_domain = 'acme.com'"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM sent_domain_allowlist"), 2);
  EXPECT_EQ(passes, 1);

  auto older = sent("m2", "carol@acme.com");
  older.received_at = 100;
  EXPECT_EQ(builder.process_sent_email(store(), older), 1u);
  EXPECT_EQ(*scalar<std::string>("SELECT last_seen_at || '|' || sent_message_count FROM sent_domain_allowlist WHERE "
                                 "registrable_domain = 'acme.com'"),
            "500|2");
  EXPECT_EQ(passes, 1) << "no pass for a mail without a row id";
}

TEST_F(SentAllowlist, OptOutMailAndMissingArtifactAddNothing) {
  auto m = sent("m1", "ann@acme.com", std::nullopt, std::string("Click to unsubscribe"));
  m.id = 3;
  EXPECT_EQ(builder.process_sent_email(store(), m), 0u);
  core::CanonicalEmail none;
  none.source_message_id = "missing";
  none.id = 4;
  EXPECT_EQ(builder.process_sent_email(store(), none), 0u);
  EXPECT_EQ(count("SELECT count(*) FROM sent_domain_allowlist"), 0);
  EXPECT_EQ(passes, 0);
}

}  // namespace
}  // namespace parvix::pipelines
