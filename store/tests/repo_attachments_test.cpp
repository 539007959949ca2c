// Artifacts and attachment records.
#include <gtest/gtest.h>

#include <thread>

#include "parvix/store/repo_attachments.hpp"
#include "parvix/store/repo_canonical_mail.hpp"
#include "repo_test_support.hpp"

namespace parvix::store {
namespace {

using repo_test::must;
using repo_test::StoreFixture;

core::Artifact email_artifact(std::string external_id, std::optional<std::string> content) {
  core::Artifact a;
  a.source = "gmail";
  a.artifact_type = "email";
  a.external_id = std::move(external_id);
  a.content = std::move(content);
  a.created_at = 1;
  return a;
}

class RepoAttachments : public StoreFixture {
 protected:
  std::optional<std::string> content(std::string_view external_id) {
    return scalar<std::optional<std::string>>("SELECT content FROM artifacts WHERE external_id = ?", external_id)
        .value();
  }
};

TEST_F(RepoAttachments, ArtifactBodyOnlyGrows) {
  auto first = email_artifact("m1", "Hello there");
  first.subject = "Subject";
  first.date = 0;
  auto id = must(upsert_artifact_by_external_id(store(), first));
  ASSERT_TRUE(id);
  EXPECT_EQ(must(get_artifact_id_by_external_id(store(), "m1")), id);

  struct Case {
    std::optional<std::string> content;
    std::string type;
    std::string_view stored_after;
  };
  const Case cases[] = {
      {"Hello", "email", "Hello there"},                      // shorter
      {"Hello where", "email", "Hello there"},                // as long, different
      {"Goodbye, Hello thereX and more", "pdf", "Hello there"},  // other type
      {"Longer text without it", "email", "Hello there"},     // longer, not containing
      {"", "email", "Hello there"},
      {std::nullopt, "email", "Hello there"},
      {"> Hello there, and more", "email", "> Hello there, and more"},  // contains the stored text
  };
  for (const auto& c : cases) {
    auto a = email_artifact("m1", c.content);
    a.artifact_type = c.type;
    a.subject = "Other subject";
    a.to_field = "to@x.test";
    a.date = 77;
    EXPECT_FALSE(must(upsert_artifact_by_external_id(store(), a)));
    EXPECT_EQ(content("m1"), std::string(c.stored_after)) << c.content.value_or("<none>");
  }
  EXPECT_EQ(scalar<std::string>("SELECT subject FROM artifacts WHERE id = ?", *id), std::string("Subject"));
  EXPECT_EQ(scalar<std::string>("SELECT to_field FROM artifacts WHERE id = ?", *id), std::string("to@x.test"));
  EXPECT_EQ(scalar<std::int64_t>("SELECT date FROM artifacts WHERE id = ?", *id), 77);
  EXPECT_EQ(count("SELECT COUNT(*) FROM artifacts"), 1);

  must(upsert_artifact_by_external_id(store(), email_artifact("m2", "")));
  must(upsert_artifact_by_external_id(store(), email_artifact("m2", "x")));
  EXPECT_EQ(content("m2"), "x") << "an empty stored body takes any text";

  auto loose = email_artifact("", "a");
  loose.external_id.reset();
  EXPECT_TRUE(must(upsert_artifact_by_external_id(store(), loose)));
  EXPECT_TRUE(must(upsert_artifact_by_external_id(store(), loose)));
  EXPECT_EQ(count("SELECT COUNT(*) FROM artifacts WHERE external_id IS NULL"), 2);
}

TEST_F(RepoAttachments, ConcurrentUpsertsOfANewArtifactBothSucceed) {
  std::vector<StoreResult<std::optional<std::int64_t>>> results(8, std::optional<std::int64_t>());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&, i] { results[i] = upsert_artifact_by_external_id(store(), email_artifact("race", "x")); });
  for (auto& t : threads) t.join();
  int inserted = 0;
  for (const auto& r : results) {
    ASSERT_TRUE(r) << r.error().text();
    inserted += r->has_value() ? 1 : 0;
  }
  EXPECT_EQ(inserted, 1);
}

TEST_F(RepoAttachments, SavedAttachmentsAndTheirCount) {
  must(save_attachment(store(), SaveAttachmentInput{7, "a:b.pdf", "gmail", "application/pdf", 10, "/f/1", "text"}));
  must(save_attachment(store(), SaveAttachmentInput{7, "a:b.pdf", "gmail", std::nullopt, 11, "/f/2", std::nullopt}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM artifacts WHERE external_id = 'attachment:7:a:b.pdf' "
                  "AND artifact_type = 'attachment' AND subject = 'a:b.pdf' AND content = 'text'"),
            1);
  EXPECT_EQ(scalar<std::string>("SELECT CAST(raw_data AS TEXT) FROM artifacts WHERE external_id = ?",
                                attachment_external_id(7, "a:b.pdf")),
            std::string(R"({"content_type":null,"file_path":"/f/2","parent_artifact_id":7,"size_bytes":11})"));
  must(save_attachment(store(), SaveAttachmentInput{12, "c.txt", "gmail", {}, {}, {}, "t"}));
  EXPECT_EQ(must(count_attachments(store(), 7)), 1);
  EXPECT_EQ(must(count_attachments(store(), 1)), 0);
  EXPECT_EQ(must(count_attachments(store(), 12)), 1);
}

TEST_F(RepoAttachments, SnippetsAreAtMostFiveAndCutOnCharacterBoundaries) {
  EXPECT_TRUE(must(get_attachment_snippets(store(), "m1", 1000)).empty());
  auto parent = *must(upsert_artifact_by_external_id(store(), email_artifact("m1", "body")));
  std::string ascii(1000, 'a');
  std::string straddling = std::string(998, 'b') + "\xC3\xA9" + "z";  // é at bytes 998-999
  must(save_attachment(store(), SaveAttachmentInput{parent, "ascii.txt", "gmail", {}, {}, {}, ascii}));
  auto snippets = must(get_attachment_snippets(store(), "m1", 1000));
  ASSERT_EQ(snippets.size(), 1u);
  EXPECT_EQ(snippets[0].second->size(), 1000u);
  EXPECT_EQ(must(get_attachment_snippets(store(), "m1", 999))[0].second->size(), 999u);
  EXPECT_EQ(must(get_attachment_snippets(store(), "m1", 0))[0].second, "");

  exec("DELETE FROM artifacts WHERE artifact_type = 'attachment'");
  must(save_attachment(store(), SaveAttachmentInput{parent, "utf8.txt", "gmail", {}, {}, {}, straddling}));
  EXPECT_EQ(*must(get_attachment_snippets(store(), "m1", 999))[0].second, straddling.substr(0, 1000));

  exec("UPDATE artifacts SET subject = NULL WHERE artifact_type = 'attachment'");
  EXPECT_EQ(must(get_attachment_snippets(store(), "m1", 10))[0].first, "unnamed");
  for (int i = 0; i < 7; ++i)
    must(save_attachment(store(), SaveAttachmentInput{parent, "f" + std::to_string(i), "gmail", {}, {}, {}, {}}));
  auto many = must(get_attachment_snippets(store(), "m1", 10));
  EXPECT_EQ(many.size(), 5u);
}

TEST_F(RepoAttachments, AttachmentRecordsAndSignals) {
  CanonicalEmailUpsert m;
  m.source_kind = "gmail";
  m.source_message_id = "m1";
  auto mail = must(upsert_canonical_email(store(), m));
  auto id = must(upsert_attachment_record(
      store(), AttachmentRecordInput{mail, "a.pdf", "application/pdf", 10, "sum", "lines", std::nullopt, {}}));
  EXPECT_EQ(scalar<std::optional<std::string>>("SELECT extraction_status FROM attachments WHERE id = ?", id).value(),
            std::nullopt);
  auto again = must(
      upsert_attachment_record(store(), AttachmentRecordInput{mail, "a.pdf", {}, 10, {}, {}, "extracted", {}}));
  EXPECT_EQ(again, id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM attachments WHERE checksum = 'sum' AND extraction_status = 'extracted' "
                  "AND mime_type = 'application/pdf'"),
            1);
  EXPECT_NE(must(upsert_attachment_record(store(), AttachmentRecordInput{mail, "a.pdf", {}, 11, {}, {}, {}, {}})), id);
  auto unsized = must(upsert_attachment_record(store(), AttachmentRecordInput{mail, "b.pdf", {}, {}, {}, {}, {}, {}}));
  EXPECT_EQ(must(upsert_attachment_record(store(), AttachmentRecordInput{mail, "b.pdf", {}, {}, "x", {}, {}, {}})),
            unsized);
  EXPECT_EQ(count("SELECT COUNT(*) FROM attachments"), 3);

  must(upsert_attachment_signals(store(), AttachmentSignalsInput{id, "contract", "NDA", true, 0.9, "[]", "[]", "llm", "1"}));
  must(upsert_attachment_signals(store(),
                                 AttachmentSignalsInput{id, "invoice", {}, std::nullopt, 0.4, {}, {}, "local_nlp", "2"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM attachment_signals"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM attachment_signals WHERE doc_kind = 'invoice' AND doc_subtype IS NULL "
                  "AND is_signed IS NULL AND extractor_version = '2'"),
            1);
}

}  // namespace
}  // namespace parvix::store
