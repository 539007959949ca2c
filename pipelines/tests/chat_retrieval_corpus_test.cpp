#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat_retrieval_fixture.hpp"
#include "parvix/pipelines/chat_retrieval_corpus.hpp"
#include "parvix/pipelines/chat_retrieval_switches.hpp"
#include "parvix/testing/scoped_env.hpp"

namespace parvix::pipelines::chat::retrieval {
namespace {

using types::ChatChunk;
using types::ChatScope;
using types::ChatScopeKind;
using types::EmailRow;
using Ids = std::vector<std::string>;

Ids ids_of(const std::vector<ChatChunk>& chunks) {
  Ids out;
  for (const auto& c : chunks) out.push_back(c.chunk_id);
  return out;
}
Ids sorted_ids(const std::vector<ChatChunk>& chunks) {
  auto ids = ids_of(chunks);
  std::sort(ids.begin(), ids.end());
  return ids;
}

class ChatCorpusTest : public test::ChatRetrievalStoreTest {
 protected:
  void add_artifact(std::int64_t email_id, std::optional<std::string> content, std::string to = "Bob <b@x.com>") {
    exec(
        "INSERT INTO artifacts (external_id, source, artifact_type, content, from_field, to_field, created_at) "
        "VALUES (?, 'gmail', 'email', ?, 'Ann <ann@acme.com>', ?, 0)",
        msg_id(email_id), content, to);
  }
  // Mails first..last at times 1000 + id, all tagged to the project.
  void add_tagged_mails(int first, int last, std::int64_t project_id) {
    exec(
        "WITH RECURSIVE seq(i) AS (SELECT ? UNION ALL SELECT i + 1 FROM seq WHERE i < ?) "
        "INSERT INTO emails (id, source_kind, source_message_id, direction, received_at, subject, body_preview, "
        "created_at, updated_at) SELECT i, 'gmail', 'msg-' || i, 'incoming', 1000 + i, 'Subject ' || i, "
        "'Body ' || i, 0, 0 FROM seq",
        first, last);
    exec(
        "INSERT INTO email_project_tags (email_id, project_id, created_at) SELECT id, ?, 0 FROM emails "
        "WHERE id BETWEEN ? AND ?",
        project_id, first, last);
  }
  void add_note_document(std::string note_id, std::string title, std::string body, std::int64_t created_at,
                         std::int64_t project_id) {
    exec("INSERT INTO local_notes (id, title, slug, body, created_at, updated_at) VALUES (?, ?, ?, ?, 0, 0)", note_id,
         title, "slug-" + note_id, body);
    exec(
        "INSERT INTO documents (doc_id, doc_type, source_system, external_id, occurred_at, content_ref_json, "
        "created_at, project_id) VALUES (?, 'note', 'local', ?, 0, '{}', ?, ?)",
        "note:" + note_id, note_id, created_at, project_id);
  }
  std::vector<EmailRow> rows(const Ids& ids) {
    auto r = fetch_email_metadata_rows(store(), ids);
    EXPECT_TRUE(r) << r.error().text();
    return r ? *r : std::vector<EmailRow>{};
  }
  std::optional<std::vector<ChatChunk>> corpus(std::int64_t project_id, std::optional<std::uint64_t> budget) {
    auto r = full_corpus_project_chunks_with_budget(store(), project_id, budget, kFullCorpusDocChars);
    EXPECT_TRUE(r) << r.error().text();
    return r ? *r : std::nullopt;
  }
  std::vector<ChatChunk> recent(std::int64_t project_id) {
    auto r = fetch_recent_project_email_chunks(store(), project_id, kRecentProjectEmails);
    EXPECT_TRUE(r) << r.error().text();
    return r ? *r : std::vector<ChatChunk>{};
  }
};

TEST_F(ChatCorpusTest, EmailRowsPreferTheStoredArtifactBody) {
  add_mail(1, 1000, "ann@acme.com", "Quote", "preview one");
  add_artifact(1, std::string("full body one"));
  add_mail(2, 2000, "bob@acme.com", "Re: Quote", "preview two");
  add_artifact(2, std::string(""));  // empty content: the preview
  add_mail(3, 3000, std::nullopt, std::nullopt, "preview three");

  auto got = rows({"1", "2", "3", "99"});
  std::sort(got.begin(), got.end(), [](const EmailRow& a, const EmailRow& b) { return a.id < b.id; });
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].full_body, "full body one");
  EXPECT_EQ(got[0].from_field, "Ann <ann@acme.com>");
  EXPECT_EQ(got[0].to_field, "Bob <b@x.com>");
  EXPECT_EQ(got[0].from_email, "ann@acme.com");
  EXPECT_EQ(got[0].effective_ts, 1000);
  EXPECT_EQ(got[1].full_body, "preview two");
  EXPECT_EQ(got[2].full_body, "preview three");
  EXPECT_EQ(got[2].from_field, std::nullopt);
  EXPECT_EQ(got[2].from_email, std::nullopt);

  trace_statements();
  EXPECT_TRUE(rows({}).empty());
  EXPECT_TRUE(statements().empty());
}

// Kept as it is: a mail that matches two stored mail artifacts comes back once
// per artifact. The schema's unique external id normally prevents the pair.
TEST_F(ChatCorpusTest, AMailWithTwoArtifactRowsComesBackTwice) {
  exec("ALTER TABLE artifacts RENAME TO artifacts_unique");
  exec(
      "CREATE TABLE artifacts (id INTEGER PRIMARY KEY, external_id TEXT, source TEXT NOT NULL, artifact_type TEXT "
      "NOT NULL, subject TEXT, content TEXT, from_field TEXT, to_field TEXT, cc_field TEXT, date INTEGER, raw_data "
      "BLOB, created_at INTEGER NOT NULL)");
  add_mail(1, 1000);
  add_artifact(1, std::string("copy a"), "a@x.com");
  add_artifact(1, std::string("copy b"), "b@x.com");
  EXPECT_EQ(rows({"1"}).size(), 2u);
}

TEST(TranscriptRowsToChunks, HeadLinesAndSkippedRows) {
  struct Case {
    TranscriptRow row;
    std::optional<std::string> text;
  };
  const std::vector<Case> cases = {
      {{"t1", "Kickoff", "  We agreed.  ", 0}, "Meeting: Kickoff\n\nWe agreed."},
      {{"t2", "Kickoff", "We agreed.", 1700000000}, "Meeting: Kickoff\nDate: 2023-11-14 22:13 UTC\n\nWe agreed."},
      {{"t3", "  ", "We agreed.", 0}, "We agreed."},
      {{"t4", std::nullopt, "We agreed.", 1700000000}, "Date: 2023-11-14 22:13 UTC\n\nWe agreed."},
      {{"t5", "Kickoff", " \n\t ", 1}, std::nullopt},
      {{"t6", "Kickoff", std::nullopt, 1}, std::nullopt},
      {{"", "Kickoff", "We agreed.", 1}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto chunks = transcript_rows_to_chunks({c.row});
    ASSERT_EQ(chunks.size(), c.text ? 1u : 0u) << c.row.doc_id;
    if (!c.text) continue;
    EXPECT_EQ(chunks[0].text, *c.text);
    EXPECT_EQ(chunks[0].chunk_id, "transcript-" + c.row.doc_id);
    EXPECT_EQ(chunks[0].source_type, "transcript");
    EXPECT_EQ(chunks[0].source_id, c.row.doc_id);
    EXPECT_EQ(chunks[0].title, c.row.title);
    EXPECT_EQ(chunks[0].created_at, c.row.created_at);
    EXPECT_EQ(chunks[0].score, 0);
  }
}

TEST_F(ChatCorpusTest, CommitmentsOfTheScopesMailsNewestTwentyFirst) {
  add_project(10, "Falcon");
  add_mail(1, 1000);
  tag(1, 10);
  add_mail(2, 2000);  // outside the scope
  for (int i = 1; i <= 25; ++i)
    exec(
        "INSERT INTO commitments (subject_entity_type, subject_entity_id, action_text, created_at, updated_at) "
        "VALUES ('email', 1, ?, ?, 0)",
        "Send item " + std::to_string(i), i);
  exec(
      "INSERT INTO commitments (subject_entity_type, subject_entity_id, action_text, created_at, updated_at) "
      "VALUES ('email', 2, 'other mail', 100, 0), ('document', 1, 'a document', 100, 0)");

  auto lines = fetch_relevant_commitments(store(), ChatScope{.scope_kind = ChatScopeKind::Project, .project_id = 10});
  ASSERT_TRUE(lines) << lines.error().text();
  ASSERT_EQ(lines->size(), 20u);
  EXPECT_EQ(lines->front(), "Send item 25");
  EXPECT_EQ(lines->back(), "Send item 6");

  trace_statements();
  auto none = fetch_relevant_commitments(store(), ChatScope{.scope_kind = ChatScopeKind::Transcript});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_TRUE(statements().empty());
}

TEST_F(ChatCorpusTest, RecentProjectMailsThroughTagsAndDocuments) {
  add_project(10, "Falcon");
  add_mail(1, 1000);
  tag(1, 10);
  add_mail(2, 2000);
  add_mail_document(2, 10);  // filed through its document only
  add_mail(3, 3000);
  tag(3, 10);
  set_features(3, true, 500);  // automated
  add_mail(4, 4000);
  tag(4, 10);
  set_features(4, false, 0);  // nothing new in it
  add_mail(5, 5000);
  tag(5, 10);
  supersede(5, 1);
  add_mail(6, 500);
  tag(6, 10);
  set_features(6, false, 20);

  // the three newest qualifying mails, in the order the rows are read
  const auto chunks = recent(10);
  EXPECT_EQ(sorted_ids(chunks), (Ids{"email-1", "email-2", "email-6"}));
  for (const auto& c : chunks) {
    EXPECT_EQ(c.score, 0.01);
    EXPECT_EQ(c.source_type, "email");
    EXPECT_EQ(c.title, "Subject " + c.source_id);
    EXPECT_EQ(c.chunk_id, "email-" + c.source_id);
  }

  {
    parvix::testing::ScopedEnv env;
    env.set("PARVIX_CHAT_RECENCY_DOC_FALLBACK", "0");
    trace_statements();
    // tags only: the document-filed mail is missed, and the tag query does not look at supersedes links
    EXPECT_EQ(sorted_ids(recent(10)), (Ids{"email-1", "email-5", "email-6"}));
    EXPECT_TRUE(statements_with("LEFT JOIN documents").empty());
    EXPECT_EQ(statements_with("JOIN email_project_tags ept").size(), 1u);
  }

  // When the document-aware query fails, the tag query answers.
  exec("ALTER TABLE documents RENAME TO documents_gone");
  EXPECT_EQ(sorted_ids(recent(10)), (Ids{"email-1", "email-5", "email-6"}));
  EXPECT_TRUE(recent(99).empty());
}

ChatChunk scored(std::string id, double score, std::string text = "") {
  if (text.empty()) text = "text of " + id;
  return ChatChunk{.chunk_id = id, .source_type = "kb", .text = text, .score = score};
}

TEST(MergeRecencyChunks, RecentMailsPushOutTheLowestSelectedChunks) {
  std::vector<ChatChunk> selected;
  for (int i = 0; i < 12; ++i) selected.push_back(scored("s" + std::to_string(i), i == 3 || i == 7 ? 0.1 : 1.0 + i));
  selected[10].score = 0.1;
  const std::vector<ChatChunk> recent{scored("r1", 0.01), scored("r2", 0.01), scored("r3", 0.01)};

  auto merged = selected;
  merge_recency_chunks(merged, recent, 12);
  EXPECT_EQ(ids_of(merged), (Ids{"s0", "s1", "s2", "s4", "s5", "s6", "s8", "s9", "s11", "r1", "r2", "r3"}));
}

TEST(MergeRecencyChunks, AlreadySelectedAndRepeatedContent) {
  // a recent chunk already selected is neither added again nor protected
  std::vector<ChatChunk> selected{scored("a", 0.5), scored("b", 0.01), scored("c", 0.9)};
  merge_recency_chunks(selected, {scored("b", 0.01), scored("d", 0.01)}, 3);
  EXPECT_EQ(ids_of(selected), (Ids{"a", "c", "d"}));

  // a recent chunk whose content is already present under another id gives way
  std::vector<ChatChunk> same{scored("x", 0.5, "same text"), scored("y", 0.6)};
  merge_recency_chunks(same, {scored("z", 0.01, "same text")}, 5);
  EXPECT_EQ(ids_of(same), (Ids{"x", "y"}));

  // only recent chunks left over the limit: cut from the end
  std::vector<ChatChunk> only;
  merge_recency_chunks(only, {scored("r1", 0.01), scored("r2", 0.01), scored("r3", 0.01)}, 2);
  EXPECT_EQ(ids_of(only), (Ids{"r1", "r2"}));

  // no recent chunks: untouched, even over the limit and with repeats
  std::vector<ChatChunk> untouched{scored("a", 1, "t"), scored("b", 1, "t"), scored("c", 1)};
  merge_recency_chunks(untouched, {}, 1);
  EXPECT_EQ(ids_of(untouched), (Ids{"a", "b", "c"}));
}

TEST_F(ChatCorpusTest, FullCorpusIsTheWholeProjectInTimeOrderWithinItsLimits) {
  add_project(10, "Falcon");
  add_mail(10, 500, "a@x.com", "Ten", "ten");
  tag(10, 10);
  add_mail(9, 500, "a@x.com", "Nine", "nine");
  add_mail_document(9, 10);
  add_mail(8, 100, "a@x.com", "Auto", "auto");
  tag(8, 10);
  set_features(8, true, 10);
  add_mail(7, 50, "a@x.com", "Superseded", "old");
  tag(7, 10);
  supersede(7, 10);
  add_transcript("t1", std::string("We agreed on the pilot."), 300, std::nullopt, 10, std::string("Kickoff"));
  add_transcript("t2", std::string("Tagged call."), 700);
  tag_transcript("t2", 10);
  // a Salesforce transcript is dated by its meeting, every other document by its own time
  exec("UPDATE documents SET source_system = 'salesforce' WHERE doc_id = 't2'");
  exec("UPDATE documents SET created_at = 300 WHERE doc_id = 't1'");
  add_transcript("t3", std::string("  "), 800, std::nullopt, 10);
  add_note_document("n1", "Plan", "Note body", 600, 10);

  const auto chunks = corpus(10, std::nullopt);
  ASSERT_TRUE(chunks);
  EXPECT_EQ(ids_of(*chunks), (Ids{"doc_t1", "email-10", "email-9", "doc_note:n1", "doc_t2"}));
  const auto& t1 = (*chunks)[0];
  EXPECT_EQ(t1.source_type, "transcript");
  EXPECT_EQ(t1.text, "We agreed on the pilot.");
  EXPECT_EQ(t1.title, "Kickoff");
  EXPECT_EQ((*chunks)[3].source_type, "note");
  EXPECT_EQ((*chunks)[3].text, "Note body");
  EXPECT_EQ((*chunks)[3].title, "Plan");
  for (const auto& c : *chunks) EXPECT_EQ(c.score, 1.0);

  std::uint64_t total = 0;
  for (const auto& c : *chunks) total += estimate_chunk_tokens(c);
  EXPECT_TRUE(corpus(10, total));
  EXPECT_FALSE(corpus(10, total - 1));
  EXPECT_FALSE(corpus(99, std::nullopt)) << "nothing to assemble";
}

TEST_F(ChatCorpusTest, FullCorpusTakesAtMostFourHundredMails) {
  add_project(10, "Falcon");
  add_tagged_mails(1, 400, 10);
  const auto chunks = corpus(10, std::nullopt);
  ASSERT_TRUE(chunks);
  EXPECT_EQ(chunks->size(), 400u);
  EXPECT_EQ(chunks->front().chunk_id, "email-1");

  add_tagged_mails(401, 401, 10);
  EXPECT_FALSE(corpus(10, std::nullopt));
}

}  // namespace
}  // namespace parvix::pipelines::chat::retrieval
