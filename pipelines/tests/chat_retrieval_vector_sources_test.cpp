#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "chat_retrieval_fixture.hpp"
#include "parvix/pipelines/chat_retrieval_chunk_matches.hpp"
#include "parvix/pipelines/chat_retrieval_vector_sources.hpp"
#include "parvix/pipelines/embedding_label.hpp"
#include "parvix/pipelines/local_dense.hpp"
#include "parvix/store/vectors.hpp"
#include "parvix/testing/scoped_env.hpp"

namespace parvix::pipelines::chat::retrieval {
namespace {

using types::CandidateChunk;
using types::ChatScope;
using types::ChatScopeKind;

constexpr std::string_view kHashLabel = "local-hash-bow-v1-384";

std::vector<float> hashed(std::string_view text, std::size_t dim = 384) { return local_dense::embed_text(text, dim); }
std::vector<float> at_cosine(double c) { return {float(c), float(std::sqrt(1 - c * c))}; }

std::vector<std::string> chunk_ids(const std::vector<CandidateChunk>& chunks) {
  std::vector<std::string> out;
  for (const auto& c : chunks) out.push_back(c.chunk_id);
  return out;
}

class VectorSourcesTest : public test::ChatRetrievalStoreTest {
 protected:
  void add_vector_chunk(std::int64_t id, std::string kind, std::int64_t entity_id, std::string text,
                        std::optional<store::Blob> blob, std::optional<std::string> model = std::nullopt) {
    exec(
        "INSERT INTO vector_chunks (id, entity_kind, entity_id, chunk_text, chunk_hash, embedding, embedding_model, "
        "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        id, kind, entity_id, text, "hash-" + std::to_string(id), blob, model, 100 + id);
  }
  void add_mail_vector(std::int64_t email_id, const store::Blob& blob, std::int64_t dim,
                       std::optional<std::string> model = std::string(kHashLabel)) {
    exec(
        "INSERT INTO email_vectors_raw (email_id, embedding, embedding_dim, model_id, created_at, updated_at) "
        "VALUES (?, ?, ?, ?, 0, 0)",
        email_id, blob, dim, model);
  }
  void add_mail_vector(std::int64_t email_id, const std::vector<float>& v) {
    add_mail_vector(email_id, store::encode_embedding(v), static_cast<std::int64_t>(v.size()));
  }
  void add_doc_vector(std::string doc_id, const std::vector<float>& v, std::int64_t created_at = 0) {
    exec(
        "INSERT INTO document_vectors_raw (doc_id, embedding, embedding_dim, model_id, created_at, updated_at) "
        "VALUES (?, ?, ?, ?, ?, 0)",
        doc_id, store::encode_embedding(v), static_cast<std::int64_t>(v.size()), std::string(kHashLabel), created_at);
  }
  // A transcript with text and a vector.
  void add_vector_transcript(std::string doc_id, std::optional<std::string> participants = std::nullopt,
                             std::optional<std::int64_t> project_id = std::nullopt) {
    add_transcript(doc_id, "Transcript " + doc_id, 0, participants, project_id, "Call " + doc_id);
    add_doc_vector(doc_id, hashed("call " + doc_id));
  }
  std::vector<std::string> doc_candidates(const ChatScope& scope, std::size_t limit = 50) {
    auto got = fetch_document_vector_candidates(store(), scope, hashed("call"), limit);
    EXPECT_TRUE(got) << got.error().text();
    if (!got) return {};
    auto ids = chunk_ids(*got);
    std::sort(ids.begin(), ids.end());
    return ids;
  }
};

TEST_F(VectorSourcesTest, EligibleChunkIdsComeFromTheScopeMailsAttachmentsAndTranscripts) {
  const auto v = store::encode_embedding(hashed("x"));
  add_vector_chunk(1, "email", 10, "a", v);
  add_vector_chunk(2, "attachment", 20, "b", v);
  add_vector_chunk(3, "transcript", 30, "c", v);
  add_vector_chunk(4, "email", 11, "d", v);       // a mail outside the scope
  add_vector_chunk(5, "attachment", 10, "e", v);  // the mail's id, but as an attachment

  trace_statements();
  auto none = gather_eligible_chunk_ids_with_scope_ids(store(), ChatScope{}, ScopeIds{});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_TRUE(statements_with("vector_chunks").empty());

  ChatScope scope;
  scope.transcript_doc_ids = std::vector<std::string>{"30"};
  auto ids = gather_eligible_chunk_ids_with_scope_ids(store(), scope, ScopeIds{{"10"}, {"20"}});
  ASSERT_TRUE(ids) << ids.error().text();
  std::sort(ids->begin(), ids->end());
  EXPECT_EQ(*ids, (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(VectorSourcesTest, ChunkRowsAreTitledBySourceAndUnusableVectorsSkipped) {
  add_mail(10, 1000, std::nullopt, std::string("Renewal terms"));
  add_attachment(20, 10, "quote.pdf", std::nullopt, 0);
  add_transcript("30", "text", 0, std::nullopt, std::nullopt, std::string("Kickoff call"));
  const auto v = hashed("renewal terms");
  auto seven = store::encode_embedding(std::vector<float>{0.5f});
  seven.insert(seven.end(), {1, 2, 3});  // a trailing partial float
  add_vector_chunk(1, "email", 10, "mail chunk", store::encode_embedding(v));
  add_vector_chunk(2, "attachment", 20, "attachment chunk", store::encode_embedding(v));
  add_vector_chunk(3, "transcript", 30, "transcript chunk", seven);
  add_vector_chunk(4, "email", 10, "no vector", std::nullopt);
  add_vector_chunk(5, "email", 10, "three bytes", store::Blob{1, 2, 3});
  add_vector_chunk(0, "email", 10, "id zero", store::encode_embedding(v));
  add_vector_chunk(6, "note", 99, "untitled", store::encode_embedding(v));

  auto got = fetch_candidate_chunks(store(), {"0", "1", "2", "3", "4", "5", "6"});
  ASSERT_TRUE(got) << got.error().text();
  std::sort(got->begin(), got->end(), [](auto& a, auto& b) { return a.chunk_id < b.chunk_id; });
  ASSERT_EQ(chunk_ids(*got), (std::vector<std::string>{"1", "2", "3", "6"}));
  EXPECT_EQ((*got)[0].title, "Renewal terms");
  EXPECT_EQ((*got)[0].source_type, "email");
  EXPECT_EQ((*got)[0].source_id, "10");
  EXPECT_EQ((*got)[0].text, "mail chunk");
  EXPECT_EQ((*got)[0].embedding, v);
  EXPECT_EQ((*got)[0].created_at, 101);
  EXPECT_EQ((*got)[1].title, "quote.pdf");
  EXPECT_EQ((*got)[2].title, "Kickoff call");
  EXPECT_EQ((*got)[2].embedding, std::vector<float>{0.5f});
  EXPECT_EQ((*got)[3].title, std::nullopt);

  trace_statements();
  auto empty = fetch_candidate_chunks(store(), {});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_TRUE(statements().empty());
}

TEST_F(VectorSourcesTest, MailVectorsOfTheQuestionsDimensionRankedByCosine) {
  const auto question = hashed("renewal pricing discussion with procurement");
  const std::vector<std::string> texts = {"renewal pricing", "procurement discussion timeline", "holiday party"};
  for (std::int64_t id = 1; id <= 3; ++id) {
    add_mail(id, 1000 + id, std::nullopt, "Mail " + std::to_string(id));
    add_mail_vector(id, hashed(texts[id - 1]));
  }
  add_mail(4, 1004);
  add_mail_vector(4, std::vector<float>(384, 0.0f));  // all zero: similarity 0, still a candidate
  add_mail(5, 1005);
  auto short_blob = store::encode_embedding(hashed("renewal pricing"));
  short_blob.resize(short_blob.size() - 4);
  add_mail_vector(5, short_blob, 384);  // shorter than its dimension
  add_mail(6, 1006);
  add_mail_vector(6, hashed("renewal pricing"));  // not in the scope

  const ScopeIds scope{{"1", "2", "3", "4", "5"}, {}};
  auto got = fetch_email_vector_candidates(store(), question, 10, scope);
  ASSERT_TRUE(got) << got.error().text();

  std::vector<std::pair<double, std::string>> expected;
  for (std::int64_t id = 1; id <= 3; ++id)
    expected.emplace_back(cosine_similarity(hashed(texts[id - 1]), question), "email-" + std::to_string(id));
  expected.emplace_back(0.0, "email-4");
  std::stable_sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.first > b.first; });
  std::vector<std::string> order;
  for (auto& e : expected) order.push_back(e.second);
  EXPECT_EQ(chunk_ids(*got), order);
  const auto& first = got->front();
  EXPECT_EQ(first.source_type, "email");
  EXPECT_EQ(first.title, "Mail " + first.source_id);
  EXPECT_EQ(first.created_at, 1000 + std::stoll(first.source_id));
  EXPECT_FALSE(first.text.empty());

  auto cut = fetch_email_vector_candidates(store(), question, 2, scope);
  ASSERT_TRUE(cut);
  EXPECT_EQ(chunk_ids(*cut), std::vector<std::string>(order.begin(), order.begin() + 2));

  // A 768-long question never reads the 384-long vectors.
  auto wide = fetch_email_vector_candidates(store(), hashed("renewal pricing", 768), 10, scope);
  ASSERT_TRUE(wide);
  EXPECT_TRUE(wide->empty());
}

TEST_F(VectorSourcesTest, DeepContextLetsAMailEnterWithItsBestChunk) {
  const std::vector<float> question{1, 0};
  add_mail(1, 1001);
  add_mail(2, 1002);
  add_mail_vector(1, at_cosine(0.6));
  add_mail_vector(2, at_cosine(0.5));
  exec(
      "INSERT INTO content_chunk_vectors (entity_kind, entity_id, chunk_idx, doc_hash, chunk_text, embedding, dim) "
      "VALUES ('email', '2', 0, 'h', 'chunk', ?, 2)",
      store::encode_embedding(at_cosine(0.8)));
  const ScopeIds scope{{"1", "2"}, {}};

  auto plain = fetch_email_vector_candidates(store(), question, 1, scope);
  ASSERT_TRUE(plain);
  ASSERT_EQ(chunk_ids(*plain), std::vector<std::string>{"email-1"});

  parvix::testing::ScopedEnv env;
  env.set("PARVIX_CHAT_DEEP_CONTEXT", "1");
  auto deep = fetch_email_vector_candidates(store(), question, 1, scope);
  ASSERT_TRUE(deep);
  ASSERT_EQ(chunk_ids(*deep), std::vector<std::string>{"email-2"});
  EXPECT_EQ(deep->front().embedding, at_cosine(0.8));

  // The chunk was made by another model (its label is empty: the built-in one).
  auto labelled = fetch_email_vector_candidates(store(), question, 1, scope, std::string(kHashLabel));
  ASSERT_TRUE(labelled);
  EXPECT_EQ(chunk_ids(*labelled), std::vector<std::string>{"email-1"});
}

TEST_F(VectorSourcesTest, AFailingMetadataReadFailsTheMailSource) {
  add_mail(1, 1001);
  add_mail_vector(1, hashed("renewal"));
  exec("DROP TABLE artifacts");
  auto got = fetch_email_vector_candidates(store(), hashed("renewal"), 5, ScopeIds{{"1"}, {}});
  EXPECT_FALSE(got);
}

TEST_F(VectorSourcesTest, VectorsOfAnotherModelAreNotCompared) {
  add_mail(1, 1001);
  add_mail_vector(1, hashed("renewal"));  // labelled by the hash encoder
  add_mail(2, 1002);
  add_mail_vector(2, store::encode_embedding(hashed("renewal")), 384, std::nullopt);  // unlabelled
  add_vector_chunk(1, "email", 1, "chunk", store::encode_embedding(hashed("renewal")), std::string(kHashLabel));
  add_vector_transcript("t1");
  const ScopeIds scope{{"1", "2"}, {}};
  ChatScope workspace;
  workspace.scope_kind = ChatScopeKind::Workspace;
  const auto q = hashed("renewal");
  const std::optional<std::string> real = "BAAI/bge-small-en-v1.5";

  struct Case {
    std::optional<std::string> label;
    std::vector<std::string> mails;
    std::size_t chunks, docs;
  };
  for (const Case& c : {Case{std::nullopt, {"email-1", "email-2"}, 1, 1},
                        Case{std::string(kHashLabel), {"email-1"}, 1, 1},
                        Case{std::string(" local-hash-bow-v1-384 "), {"email-1"}, 1, 1},
                        Case{real, {"email-2"}, 0, 0},  // an unlabelled vector counts as the built-in model
                        Case{std::string("bge-small-en-v1.5"), {"email-2"}, 0, 0}}) {
    SCOPED_TRACE(c.label.value_or("(none)"));
    auto mails = fetch_email_vector_candidates(store(), q, 10, scope, c.label);
    ASSERT_TRUE(mails);
    auto ids = chunk_ids(*mails);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, c.mails);
    auto chunks = fetch_candidate_chunks(store(), {"1"}, c.label);
    ASSERT_TRUE(chunks);
    EXPECT_EQ(chunks->size(), c.chunks);
    auto docs = fetch_document_vector_candidates(store(), workspace, q, 10, c.label);
    ASSERT_TRUE(docs);
    EXPECT_EQ(docs->size(), c.docs);
  }
}

TEST(EmbeddingLabel, AliasesOfTheBuiltInModelAreOneModel) {
  struct Case {
    std::string_view a, b;
    bool stale;
  };
  for (const Case& c : {Case{"bge-small-en-v1.5", "BAAI/bge-small-en-v1.5", false},
                        Case{"", "BAAI/bge-small-en-v1.5", false},
                        Case{" bge-base-en-v1.5 ", "BAAI/bge-base-en-v1.5", false},
                        Case{"all-MiniLM-L6-v2", "sentence-transformers/all-MiniLM-L6-v2", false},
                        Case{"text-embedding-3-small", "text-embedding-3-small", false},
                        Case{"text-embedding-3-small", "BAAI/bge-small-en-v1.5", true},
                        Case{"local-hash-bow-v1-384", "BAAI/bge-small-en-v1.5", true},
                        Case{"local-hash-bow-v1-384", "", true},
                        Case{"local-hash-bow-v1-384", "local-hash-bow-v1-768", true}})
    EXPECT_EQ(vector_label_is_stale(c.a, c.b), c.stale) << c.a << " / " << c.b;
}

TEST_F(VectorSourcesTest, DocumentQueryFollowsTheFirstMatchingScopeLine) {
  add_company(9, "Acme", {"acme.com"});
  add_project(1, "Atlas", 9);
  add_project(2, "Borealis", 9);
  add_person(4, "Jane Roe", "jane@roe.example");
  add_vector_transcript("p-own", std::nullopt, 1);
  add_vector_transcript("p-tagged");
  tag_transcript("p-tagged", 1);
  tag_transcript("p-tagged", 2);
  tag_transcript("p-own", 1);  // its own project and tagged to it: still one candidate
  add_vector_transcript("c-domain", R"([{"email":"x@Acme.com "}])");
  add_vector_transcript("c-bare", R"(["ACME.COM"])");
  add_vector_transcript("c-lookalike", R"(["bob@notacme.com", {"email":"a@acme.com.evil"}])");
  add_vector_transcript("c-invalid", R"([x@acme.com)");
  add_vector_transcript("person-name", R"([{"name":"Dr. Jane Roe"}])");
  add_vector_transcript("person-mail", R"([{"email":"JANE@roe.example","name":"ignored"}])");

  ChatScope project;
  project.scope_kind = ChatScopeKind::Project;
  project.project_id = 1;
  project.company_id = 9;
  EXPECT_EQ(doc_candidates(project), (std::vector<std::string>{"doc_p-own", "doc_p-tagged"}));

  ChatScope company;
  company.scope_kind = ChatScopeKind::Company;
  company.company_id = 9;
  company.person_id = 4;
  EXPECT_EQ(doc_candidates(company), (std::vector<std::string>{"doc_c-bare", "doc_c-domain"}));

  ChatScope person;
  person.scope_kind = ChatScopeKind::Person;
  person.person_id = 4;
  EXPECT_EQ(doc_candidates(person), (std::vector<std::string>{"doc_person-mail", "doc_person-name"}));

  ChatScope transcript;
  transcript.scope_kind = ChatScopeKind::Transcript;
  EXPECT_TRUE(doc_candidates(transcript).empty());
  transcript.transcript_doc_ids = std::vector<std::string>{"c-bare", "missing"};
  EXPECT_EQ(doc_candidates(transcript), std::vector<std::string>{"doc_c-bare"});

  EXPECT_TRUE(doc_candidates(ChatScope{}).empty());  // a selection has no document line
}

TEST_F(VectorSourcesTest, DocumentsAreHydratedFromTranscriptsAndNotes) {
  add_project(1, "Atlas");
  add_vector_transcript("t1", std::nullopt, 1);
  add_transcript("t-empty", std::string(""), 0, std::nullopt, 1, std::string("Empty call"));
  add_doc_vector("t-empty", hashed("call"));
  exec(
      "INSERT INTO local_notes (id, title, slug, body, created_at, updated_at, project_id) "
      "VALUES ('n1', 'Call notes', 'call-notes', 'Pricing call recap', 0, 0, 1)");
  exec(
      "INSERT INTO documents (doc_id, doc_type, source_system, external_id, occurred_at, content_ref_json, "
      "created_at, project_id) VALUES ('note:n1', 'note', 'local', 'n1', 0, '{}', 77, 1)");
  add_doc_vector("note:n1", hashed("call recap"));

  ChatScope project;
  project.scope_kind = ChatScopeKind::Project;
  project.project_id = 1;
  auto got = fetch_document_vector_candidates(store(), project, hashed("call"), 10);
  ASSERT_TRUE(got) << got.error().text();
  std::sort(got->begin(), got->end(), [](auto& a, auto& b) { return a.chunk_id < b.chunk_id; });
  ASSERT_EQ(chunk_ids(*got), (std::vector<std::string>{"doc_note:n1", "doc_t1"}));
  EXPECT_EQ((*got)[0].source_type, "note");
  EXPECT_EQ((*got)[0].source_id, "note:n1");
  EXPECT_EQ((*got)[0].title, "Call notes");
  EXPECT_EQ((*got)[0].text, "Pricing call recap");
  EXPECT_EQ((*got)[0].created_at, 77);
  EXPECT_EQ((*got)[0].embedding, hashed("call recap"));
  EXPECT_EQ((*got)[1].source_type, "transcript");
  EXPECT_EQ((*got)[1].title, "Call t1");
  EXPECT_EQ((*got)[1].text, "Transcript t1");

  exec("DROP TABLE document_vectors_raw");
  EXPECT_FALSE(fetch_document_vector_candidates(store(), project, hashed("call"), 10));
}

TEST_F(VectorSourcesTest, WorkspaceAndAllProjectsReadAtMost20000NewestVectors) {
  // 20001 transcripts with vectors; the oldest one is past the cap.
  const auto blob = store::encode_embedding(at_cosine(0.5));
  add_project(1, "Live");
  add_project(2, "Shelved", std::nullopt, "Archived");
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
      "INSERT INTO documents (doc_id, doc_type, source_system, external_id, occurred_at, content_ref_json, "
      "created_at, project_id) SELECT 'd' || i, 'transcript', 'gong', 'e' || i, 0, '{}', 0, "
      "CASE WHEN i % 2 = 0 THEN 1 ELSE 2 END FROM n");
  exec(
      "INSERT INTO transcripts (doc_id, provider, meeting_id, transcript_text, created_at, updated_at) "
      "SELECT doc_id, 'gong', 'm' || doc_id, 'text', 0, 0 FROM documents WHERE doc_type = 'transcript'");
  exec(
      "INSERT INTO document_vectors_raw (doc_id, embedding, embedding_dim, created_at, updated_at) "
      "SELECT doc_id, ?, 2, CAST(substr(doc_id, 2) AS INTEGER), 0 FROM documents WHERE doc_type = 'transcript'",
      blob);

  ChatScope workspace;
  workspace.scope_kind = ChatScopeKind::Workspace;
  auto all = fetch_document_vector_candidates(store(), workspace, {1, 0}, 30000);
  ASSERT_TRUE(all) << all.error().text();
  EXPECT_EQ(all->size(), 20000u);
  EXPECT_TRUE(std::none_of(all->begin(), all->end(), [](auto& c) { return c.source_id == "d0"; }));

  ChatScope projects;
  projects.scope_kind = ChatScopeKind::AllProjects;
  auto live = fetch_document_vector_candidates(store(), projects, {1, 0}, 30000);
  ASSERT_TRUE(live);
  EXPECT_EQ(live->size(), 10001u);  // the even ones, of the live project
  EXPECT_TRUE(std::all_of(live->begin(), live->end(),
                          [](auto& c) { return std::stoll(c.source_id.substr(1)) % 2 == 0; }));

  parvix::testing::ScopedEnv env;
  env.set("PARVIX_CHAT_ALL_PROJECTS_DOC_VECTORS", "0");
  auto off = fetch_document_vector_candidates(store(), projects, {1, 0}, 30000);
  ASSERT_TRUE(off);
  EXPECT_TRUE(off->empty());
}

}  // namespace
}  // namespace parvix::pipelines::chat::retrieval
