// Vector source texts of mail, transcripts and projects, and their line rules.
#include "parvix/pipelines/rag_source.hpp"

#include "embedding_fixture.hpp"
#include "parvix/store/repo_projects.hpp"

namespace parvix::pipelines::rag_source {
namespace {

using test::EmbeddingStoreTest;

TEST(RagSourceText, TruncateAndLines) {
  EXPECT_EQ(truncate_chars("abc", 3), "abc");
  EXPECT_EQ(truncate_chars("abcd", 3), "abc...");
  EXPECT_EQ(truncate_chars("日本語です", 2), "日本...");
  std::string out;
  push_line(out, "A", "  x \n");
  push_line(out, "B", " \t ");
  push_line(out, "C", std::optional<std::string>());
  EXPECT_EQ(out, "A: x\n");
}

TEST(RagSourceText, EmailDomain) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"Ann Lee <ann@Example.COM>", "example.com"},
      {"no at sign", std::nullopt},
      {"ann@", std::nullopt},
      {"a@b@Last.org", "last.org"},
      {"  bob@b.com  ", "b.com"},
      {"x@>>", std::nullopt},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(email_domain(in), out) << in;
}

class RagSourceStoreTest : public EmbeddingStoreTest {
 protected:
  std::optional<RagSourceText> email(std::int64_t id, bool strip = true) {
    auto r = build_email_source_text_inner(store(), id, strip);
    EXPECT_TRUE(r) << r.error().text();
    return r ? *r : std::nullopt;
  }
};

TEST_F(RagSourceStoreTest, MailWithoutArtifact) {
  add_mail(1, "Pricing", "   ", "ann@Acme.com", "Short preview of the body.");
  const auto src = email(1);
  ASSERT_TRUE(src);
  EXPECT_EQ(src->source_kind, "email");
  EXPECT_EQ(src->source_id, "1");
  EXPECT_EQ(src->title, "Pricing");
  EXPECT_EQ(src->text,
            "Source: gmail\nSource message id: msg-1\nEmail id: 1\nSubject: Pricing\nDirection: incoming\n"
            "From: ann@Acme.com\nOccurred at: 1767225540\nObserved domains: acme.com\n\n"
            "Body:\nShort preview of the body.");
  EXPECT_FALSE(email(99));
}

TEST_F(RagSourceStoreTest, MailHeadersRecipientsTagsAndDomains) {
  add_mail(2, std::nullopt, "Ann Lee", "ann@seller.io", std::nullopt, std::nullopt);
  exec("UPDATE emails SET created_at = 0 WHERE id = 2");
  add_artifact(2, "Full body text", "", "Ann <ann@a.com>, bob@b.com; Ann <ann@A.com>", "  ");
  exec("INSERT INTO email_recipients (email_id, recipient_type, name, email) VALUES (2, 'to', NULL, 'bob@b.com'), "
       "(2, 'to', 'Ann', 'ann@a.com'), (2, 'cc', ' ', 'x@c.com')");
  add_company(7, "Acme", "", std::nullopt);
  add_project(3, "Zeta deal", 7);
  add_project(4, "Alpha deal");
  exec("INSERT INTO email_project_tags (email_id, project_id, created_at) VALUES (2, 3, 0), (2, 4, 0)");

  auto src = email(2);
  ASSERT_TRUE(src);
  EXPECT_EQ(src->title, std::nullopt);
  EXPECT_EQ(src->text,
            "Source: gmail\nSource message id: msg-2\nEmail id: 2\nDirection: incoming\n"
            "From: Ann Lee <ann@seller.io>\nTo: Ann <ann@a.com>, bob@b.com; Ann <ann@A.com>\n"
            "Recipients:\n- cc: x@c.com\n- to: Ann <ann@a.com>\n- to: bob@b.com\n"
            "Project tags:\n- Alpha deal (Deal, id=4)\n- Zeta deal (Deal, id=3) / org: Acme\n"
            "Observed domains: seller.io, a.com, b.com\n\nBody:\nFull body text");

  // A matching company replaces the domain list with the matching orgs only.
  add_company(8, "Bee Corp", "active", std::nullopt, {"B.com"});
  src = email(2);
  ASSERT_TRUE(src);
  EXPECT_NE(src->text.find("Related orgs/domains:\n- Bee Corp (B.com)\n"), std::string::npos) << src->text;
  EXPECT_EQ(src->text.find("Observed domains"), std::string::npos);
}

TEST_F(RagSourceStoreTest, MailBodyRules) {
  const std::string history = "\nOn Mon, Jan 5, 2026 Bob wrote:\n> the earlier message with all its details";
  add_mail(1, "Re", std::nullopt, "a@x.com", "Thanks, will do." + history);
  add_mail(2, "Re", std::nullopt, "a@x.com", "Thanks, I will send the revised order form tomorrow." + history);
  add_mail(3, "Long", std::nullopt, "a@x.com", std::string(24001, 'b'));

  EXPECT_NE(email(1)->text.find("> the earlier message"), std::string::npos);
  EXPECT_EQ(email(2)->text.find("> the earlier message"), std::string::npos);
  EXPECT_NE(email(2, false)->text.find("> the earlier message"), std::string::npos);
  const auto text = email(3)->text;
  EXPECT_TRUE(text.ends_with(std::string(10, 'b') + "...")) << text.substr(text.size() - 20);
  EXPECT_EQ(text.size() - text.find("Body:\n") - 6, 24003u);

  // No timestamp at all: no "Occurred at" line.
  add_mail(4, "None", std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  const auto bare = email(4)->text;
  EXPECT_EQ(bare.find("Occurred at"), std::string::npos);
  EXPECT_EQ(bare.find("From"), std::string::npos);
}

TEST_F(RagSourceStoreTest, MailAttachments) {
  add_mail(1, "Files", std::nullopt, "a@x.com", "See attached files for details.");
  exec("INSERT INTO attachments (id, email_id, filename, mime_type, snippet_first_100_lines, created_at) VALUES "
       "(1, 1, 'old.txt', NULL, '  line one  ', 10), (2, 1, 'new.pdf', 'application/pdf', ' ', 20)");
  EXPECT_TRUE(email(1)->text.ends_with(
      "Body:\nSee attached files for details.\n\nAttachments:\n- new.pdf (application/pdf)\n- old.txt\nline one"));
}

TEST_F(RagSourceStoreTest, Transcript) {
  add_company(5, "Acme", " ", "Makes anvils", {});
  exec("INSERT INTO people (id, name, email, created_at, updated_at) VALUES (3, 'Cy', 'cy@acme.com', 0, 0)");
  add_project(9, "Anvil deal");
  add_document("doc-1", "Discovery call", 5, "[3, 3]", 9);
  add_transcript("doc-1", "  We discussed the rollout.  ");
  auto r = build_transcript_source_text(store(), "doc-1");
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->title, "Discovery call");
  EXPECT_EQ((*r)->text,
            "Transcript doc id: doc-1\nSource: gong\nProvider: gong\nMeeting id: m-1\nTitle: Discovery call\n"
            "Meeting start: 1767200000\nDuration seconds: 1800\nParticipants: [\"ann@acme.com\"]\n"
            "Project tags:\n- Anvil deal (Deal, id=9)\n"
            "Document org: Acme | description=Makes anvils\n"
            "Resolved people:\n- Cy <cy@acme.com>\n\nTranscript:\nWe discussed the rollout.");

  add_document("doc-2", std::nullopt, std::nullopt, "not json");
  add_transcript("doc-2", std::nullopt);
  r = build_transcript_source_text(store(), "doc-2");
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->text.find("Transcript:"), std::string::npos);
  EXPECT_EQ((*r)->text.find("Resolved people"), std::string::npos);

  add_document("doc-3", "No transcript row", std::nullopt, std::nullopt);
  r = build_transcript_source_text(store(), "doc-3");
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
}

TEST_F(RagSourceStoreTest, ProjectKeys) {
  struct Case {
    std::int64_t id;
    std::optional<std::string> external_source, source_system, source_id;
    std::optional<std::string> key;
  };
  const std::vector<Case> cases = {
      {1, "Salesforce:deal:006AB", "salesforce", "006AB", "salesforce:deal:006ab"},
      {2, "", "HubSpot", "42", "hubspot:42"},
      {3, std::nullopt, std::nullopt, "X9", "crm:x9"},
      {4, "Salesforce:deal:006AB", "salesforce", "  ", std::nullopt},
      {5, "manual", "ÉCRM", "ÀB", "écrm:àb"},
  };
  for (const auto& c : cases) {
    add_project(c.id, "P" + std::to_string(c.id));
    exec("UPDATE projects SET external_source = ?, source_system = ?, source_id = ? WHERE id = ?", c.external_source,
         c.source_system, c.source_id, c.id);
    EXPECT_EQ(resolve_project_key(store(), c.id), c.key) << c.id;
  }
  EXPECT_EQ(resolve_project_key(store(), 77), std::nullopt);
}

TEST_F(RagSourceStoreTest, ProjectMetadata) {
  add_company(2, "Acme", "active", std::nullopt, {"acme.com"});
  add_project(1, "Anvil deal", 2);
  exec("UPDATE projects SET short_name = 'Anvil', aliases = '[\"Anvils\",\"AV\"]', description = 'Big one' "
       "WHERE id = 1");
  exec("INSERT INTO project_team_members (project_id, name, email, role_type, created_at, updated_at) "
       "VALUES (1, 'Zed', 'zed@acme.com', 'external', 0, 0), (1, 'Amy', 'amy@us.com', 'internal', 0, 0)");
  const auto src = build_project_metadata_source_text(store(), 1);
  ASSERT_TRUE(src);
  EXPECT_EQ(src->source_kind, "project_metadata");
  EXPECT_EQ(src->title, "Anvil deal");
  EXPECT_EQ(src->text,
            "Project: Anvil deal\nProject id: 1\nType: deal\nStatus: active\nShort name: Anvil\nCode: C1\n"
            "Aliases: Anvils, AV\nDescription: Big one\nOrg/company: Acme | status=active | domains=acme.com\n"
            "Team members:\n- Amy <amy@us.com> (internal)\n- Zed <zed@acme.com> (external)\n"
            "Enabled reference sources: Global Reference Library [default]");
  EXPECT_FALSE(build_project_metadata_source_text(store(), 404));
}

}  // namespace
}  // namespace parvix::pipelines::rag_source
