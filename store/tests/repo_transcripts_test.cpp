// Transcript rows, document lists and moves, enrichment back-off, CRM link
// status, tag questions, the enrichment scan's switches and the mail id lookup.
#include <gtest/gtest.h>

#include <mutex>

#include "parvix/store/repo_transcripts.hpp"
#include "parvix/testing/scoped_env.hpp"
#include "repo_test_support.hpp"

namespace parvix::store {
namespace {

using repo_test::must;
using repo_test::must_ok;
using repo_test::StoreFixture;

class RepoTranscripts : public StoreFixture {
 protected:
  void document(std::string_view doc_id, std::string_view type = "transcript", std::int64_t occurred = 100,
                std::string_view source = "gong", std::optional<std::int64_t> project = std::nullopt) {
    exec("INSERT INTO documents (doc_id, doc_type, source_system, external_id, occurred_at, content_ref_json, "
         "created_at, project_id, processed_at, title) VALUES (?, ?, ?, ?, ?, '{}', 1, ?, 50, 'T')",
         doc_id, type, source, doc_id, occurred, project);
  }
  TranscriptRecord transcript(std::string doc_id) {
    TranscriptRecord t;
    t.doc_id = std::move(doc_id);
    t.provider = "gong";
    t.meeting_id = "call-1";
    t.transcript_text = "hello";
    t.created_at = 10;
    t.updated_at = 10;
    return t;
  }
  std::int64_t project(std::string_view name) {
    exec("INSERT INTO projects (name, code, status, project_type, created_at, updated_at) "
         "VALUES (?, ?, 'active', 'Deal', 1, 1)",
         name, std::string("c-") + std::string(name));
    return *scalar<std::int64_t>("SELECT MAX(id) FROM projects");
  }
  void mapped_deal(std::string_view source_id, std::optional<std::string> account, std::int64_t project_id) {
    exec("INSERT INTO external_records (source_system, source_object, source_id, associated_company_source_id, "
         "mapped_project_id, last_seen_at, created_at, updated_at) VALUES ('salesforce', 'deal', ?, ?, ?, 1, 1, 1)",
         source_id, account, project_id);
  }
  std::int64_t tags(std::string_view doc_id) {
    return *scalar<std::int64_t>("SELECT COUNT(*) FROM transcript_project_tags WHERE doc_id = ?", doc_id);
  }
};

TEST_F(RepoTranscripts, StoreAgainKeepsFirstTimeAndMissingCrmIds) {
  EXPECT_FALSE(must(get_transcript(store(), "doc-1")));
  document("doc-1");
  auto t = transcript("doc-1");
  t.salesforce_opportunity_id = "006A";
  t.salesforce_account_id = "001A";
  t.raw_json = R"({"a":1})";
  must_ok(upsert_transcript(store(), t));
  EXPECT_EQ(must(get_transcript(store(), "doc-1")), t);

  auto second = transcript("doc-1");
  second.created_at = 20;
  second.updated_at = 20;
  second.transcript_text.reset();
  second.language = "en";
  must_ok(upsert_transcript(store(), second));
  auto got = must(get_transcript(store(), "doc-1")).value();
  EXPECT_EQ(got.created_at, 10);
  EXPECT_EQ(got.updated_at, 20);
  EXPECT_EQ(got.transcript_text, std::nullopt);
  EXPECT_EQ(got.raw_json, std::nullopt);
  EXPECT_EQ(got.language, "en");
  EXPECT_EQ(got.salesforce_opportunity_id, "006A");
  EXPECT_EQ(got.salesforce_account_id, "001A");

  auto third = transcript("doc-1");
  third.salesforce_opportunity_id = "006B";
  must_ok(upsert_transcript(store(), third));
  got = must(get_transcript(store(), "doc-1")).value();
  EXPECT_EQ(got.salesforce_opportunity_id, "006B");
  EXPECT_EQ(got.salesforce_account_id, "001A");

  EXPECT_FALSE(upsert_transcript(store(), transcript("no-document")));  // the document row comes first
}

TEST_F(RepoTranscripts, ListDocumentsFiltersAndPages) {
  auto p = project("P");
  document("a", "transcript", 100, "gong", p);
  document("b", "transcript", 300, "fathom");
  document("c", "email_attachment", 200, "gong", p);
  auto all = must(list_documents(store(), std::nullopt, std::nullopt, std::nullopt, std::nullopt, 10, 0));
  std::vector<std::string> ids;
  for (const auto& d : all) ids.push_back(d.doc_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(all[2], (DocumentSummary{"a", "transcript", "gong", "T", 100, p, std::nullopt}));
  EXPECT_TRUE(must(list_documents(store(), std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0, 0)).empty());

  auto gong = must(list_documents(store(), std::string("transcript"), std::string("gong"), std::nullopt,
                                  std::nullopt, 10, 0));
  ASSERT_EQ(gong.size(), 1u);
  EXPECT_EQ(gong[0].doc_id, "a");
  auto of_project = must(list_documents(store(), std::nullopt, std::nullopt, p, std::nullopt, 10, 1));
  ASSERT_EQ(of_project.size(), 1u);
  EXPECT_EQ(of_project[0].doc_id, "a");
}

TEST_F(RepoTranscripts, MovingADocumentTagsOnlyTranscriptsOnce) {
  auto p = project("P");
  auto q = project("Q");
  document("t1");
  document("att", "email_attachment");
  clock_.set_unix_seconds(777);

  must_ok(update_document_project(store(), "att", p, false));
  EXPECT_EQ(scalar<std::int64_t>("SELECT project_id FROM documents WHERE doc_id = 'att'"), p);
  EXPECT_EQ(tags("att"), 0);
  EXPECT_EQ(scalar<std::int64_t>("SELECT processed_at FROM documents WHERE doc_id = 'att'"), 50);

  exec("INSERT INTO transcript_project_tags (doc_id, project_id, auto_tagged, reason_code, created_at) "
       "VALUES ('t1', ?, 0, 'manual', 5)",
       p);
  must_ok(update_document_project(store(), "t1", p, true));
  EXPECT_EQ(tags("t1"), 1);
  EXPECT_EQ(scalar<std::string>("SELECT reason_code FROM transcript_project_tags WHERE doc_id = 't1'"), "manual");
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents WHERE doc_id = 't1' AND processed_at IS NULL"), 1);

  must_ok(update_document_project(store(), "t1", q, false));
  EXPECT_EQ(tags("t1"), 2);
  auto detail = must(list_transcript_tag_detail(store(), "t1"));
  ASSERT_EQ(detail.size(), 2u);
  EXPECT_EQ(detail[0], (TranscriptTagDetail{q, "Q", std::nullopt, true, "document_project_update", 777}));
  EXPECT_EQ(detail[1], (TranscriptTagDetail{p, "P", std::nullopt, false, "manual", 5}));

  must_ok(update_document_project(store(), "t1", std::nullopt, false));
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents WHERE doc_id = 't1' AND project_id IS NULL"), 1);
  EXPECT_EQ(tags("t1"), 2);
  EXPECT_TRUE(must(transcript_has_project_tag(store(), "t1")));
  EXPECT_FALSE(must(transcript_has_project_tag(store(), "att")));
}

TEST_F(RepoTranscripts, TagDetailReadsEachColumnLeniently) {
  auto p = project("P");
  document("t1");
  exec("INSERT INTO transcript_project_tags (doc_id, project_id, confidence, auto_tagged, reason_code, created_at) "
       "VALUES ('t1', ?, 'sure', 'yes', X'01', 9)",
       p);
  exec("DELETE FROM projects WHERE id = ?", p);  // the tag's project is gone (its id set to NULL)
  auto detail = must(list_transcript_tag_detail(store(), "t1"));
  ASSERT_EQ(detail.size(), 1u);
  EXPECT_EQ(detail[0], (TranscriptTagDetail{std::nullopt, std::nullopt, std::nullopt, false, std::nullopt, 9}));
}

TEST_F(RepoTranscripts, EnrichmentBackOff) {
  document("t1");
  clock_.set_unix_seconds(1000);
  for (int i = 0; i < 3; ++i) must_ok(record_transcript_enrich_failure(store(), "t1"));
  clock_.set_unix_seconds(2000);
  must_ok(record_transcript_enrich_permanent(store(), "t1", "prompt_too_long"));
  EXPECT_EQ(scalar<std::int64_t>("SELECT enrich_attempts FROM documents WHERE doc_id = 't1'"), 3);
  EXPECT_EQ(scalar<std::string>("SELECT enrich_permanent_error FROM documents WHERE doc_id = 't1'"),
            "pv1:prompt_too_long");
  EXPECT_EQ(scalar<std::int64_t>("SELECT enrich_last_error_at FROM documents WHERE doc_id = 't1'"), 2000);
}

TEST_F(RepoTranscripts, SupersededAndProjectCounts) {
  auto p = project("P");
  document("old", "transcript", 1, "fathom", p);
  document("new", "transcript", 2, "gong");
  document("other", "transcript", 3, "gong");
  document("att", "email_attachment", 3, "gong", p);
  exec("INSERT INTO document_links (src_doc_id, dst_doc_id, link_type, created_at) VALUES ('old', 'new', "
       "'supersedes', 1), ('other', 'new', 'related', 1)");
  EXPECT_TRUE(must(is_document_superseded(store(), "old")));
  EXPECT_FALSE(must(is_document_superseded(store(), "other")));
  EXPECT_FALSE(must(is_document_superseded(store(), "new")));

  exec("INSERT INTO transcript_project_tags (doc_id, project_id, created_at) VALUES ('new', ?, 1), ('old', ?, 1)", p,
       p);
  for (int i = 0; i < 3; ++i)
    exec("INSERT INTO emails (source_kind, source_message_id, direction, created_at, updated_at) "
         "VALUES ('gmail', ?, 'incoming', 1, 1)",
         "m" + std::to_string(i));
  exec("INSERT INTO email_project_tags (email_id, project_id, created_at) SELECT id, ?, 1 FROM emails", p);
  EXPECT_EQ(must(count_project_emails_and_transcripts(store(), p)), (std::pair<std::int64_t, std::int64_t>{3, 2}));
  EXPECT_EQ(must(count_project_emails_and_transcripts(store(), p + 1)), (std::pair<std::int64_t, std::int64_t>{0, 0}));
}

TEST_F(RepoTranscripts, CrmLinkStatus) {
  auto p = project("P");
  const std::string opp18 = "006AAAAAAAAAAAAAAA";
  const std::string acct18 = "001BBBBBBBBBBBBBBB";
  mapped_deal(opp18, acct18, p);
  mapped_deal("prefix:006CCCCCCCCCCCCCCC", std::nullopt, p);
  exec("INSERT INTO external_records (source_system, source_object, source_id, associated_company_source_id, "
       "last_seen_at, created_at, updated_at) VALUES ('salesforce', 'deal', '006UNMAPPEDXXXXXXX', "
       "'001UNMAPPEDXXXXXXX', 1, 1, 1)");

  struct Case {
    const char* name;
    std::optional<std::string> opp;
    std::optional<std::string> acct;
    std::optional<std::string> raw;
    const char* expected;
  };
  const std::string url = R"({"crm_matches":{"companies":[{"name":"x"},"text",{"record_url":"https://sf.test/)";
  const Case cases[] = {
      {"opportunity equals a mapped deal", opp18, std::nullopt, std::nullopt, "customer"},
      {"opportunity is the end of a prefixed id", "006CCCCCCCCCCCCCCC", std::nullopt, std::nullopt, "customer"},
      {"short opportunity id", "AAAAAAAAAA", std::nullopt, std::nullopt, "partner_only"},
      {"short id, account resolves", "AAAAAAAAAA", acct18, std::nullopt, "customer"},
      {"unmapped deal", "006UNMAPPEDXXXXXXX", "001UNMAPPEDXXXXXXX", std::nullopt, "partner_only"},
      {"record url ends with the account", std::nullopt, std::nullopt, url + acct18 + R"("}]}})", "customer"},
      {"record url of another account", std::nullopt, std::nullopt, url + R"(001ZZZ"}]}})", "partner_only"},
      {"companies is not an array", std::nullopt, std::nullopt, R"({"crm_matches":{"companies":{"record_url":"u"}}})",
       "none"},
      {"raw text is not JSON", std::nullopt, std::nullopt, "not json", "none"},
      {"empty ids and no matches", "", "", R"({"crm_matches":{"companies":[]}})", "none"},
      {"nothing at all", std::nullopt, std::nullopt, std::nullopt, "none"},
  };
  int n = 0;
  for (const auto& c : cases) {
    auto doc = "t" + std::to_string(++n);
    document(doc);
    auto t = transcript(doc);
    t.salesforce_opportunity_id = c.opp;
    t.salesforce_account_id = c.acct;
    t.raw_json = c.raw;
    must_ok(upsert_transcript(store(), t));
    EXPECT_EQ(must(transcript_crm_link_status(store(), doc)), c.expected) << c.name;
  }
  EXPECT_EQ(must(transcript_crm_link_status(store(), "missing")), "none");
}

TEST(TranscriptEnrichSwitches, MaxAgeAndCopies) {
  const std::pair<std::optional<const char*>, std::optional<std::int64_t>> ages[] = {
      {std::nullopt, 180}, {"", 180},    {" OFF ", std::nullopt}, {"none", std::nullopt}, {"False", std::nullopt},
      {"0", std::nullopt}, {"00", 180},  {"30", 30},              {"+30", 30},            {" 30 ", 30},
      {"-5", 180},         {"2.5", 180}, {"thirty", 180},         {"+-5", 180},           {"99999999999999999999", 180},
  };
  for (const auto& [value, expected] : ages) {
    testing::ScopedEnv env;
    if (value) env.set("PARVIX_TRANSCRIPT_ENRICH_MAX_AGE_DAYS", *value);
    else env.unset("PARVIX_TRANSCRIPT_ENRICH_MAX_AGE_DAYS");
    EXPECT_EQ(transcript_enrich_max_age_days(), expected) << (value ? *value : "unset");
  }
  const std::pair<std::optional<const char*>, bool> copies[] = {
      {std::nullopt, true}, {"no", true}, {"", true}, {" OFF", false}, {"0", false}, {"FALSE", false}, {"1", true}};
  for (const auto& [value, expected] : copies) {
    testing::ScopedEnv env;
    if (value) env.set("PARVIX_TRANSCRIPT_ENRICH_SKIP_COPIES", *value);
    else env.unset("PARVIX_TRANSCRIPT_ENRICH_SKIP_COPIES");
    EXPECT_EQ(transcript_enrich_skips_copies(), expected) << (value ? *value : "unset");
  }
}

// Records the text of every statement run on the store's connections.
struct StatementLog {
  std::mutex mu;
  std::vector<std::string> statements;

  static int on_trace(unsigned type, void* ctx, void*, void* x) {
    if (type != SQLITE_TRACE_STMT) return 0;
    auto* self = static_cast<StatementLog*>(ctx);
    std::lock_guard lock(self->mu);
    self->statements.emplace_back(static_cast<const char*>(x));
    return 0;
  }
};

TEST(ExistingMailIds, LookedUpInChunksOf500) {
  testing::TempDir dir;
  StatementLog log;
  auto options = main_pool_options(dir / "parvix.db", std::chrono::seconds(30));
  options.after_connect = [&log](Connection& c) -> StoreResult<void> {
    if (auto r = apply_perf_pragmas(c); !r) return r;
    sqlite3_trace_v2(c.handle(), SQLITE_TRACE_STMT, &StatementLog::on_trace, &log);
    return {};
  };
  auto store = ValidatedStore::from_pool(must(Pool::open(options)));
  must_ok(store.migrate());
  {
    auto conn = must(store.acquire());
    for (int i : {0, 499, 500, 1000, 1200})
      must(conn->execute("INSERT INTO emails (source_kind, source_message_id, direction, created_at, updated_at) "
                            "VALUES ('gmail', ?, 'incoming', 1, 1)",
                            "<m" + std::to_string(i) + "@x>"));
  }
  std::vector<std::string> ids;
  for (int i = 0; i < 1201; ++i) ids.push_back("<m" + std::to_string(i) + "@x>");
  ids.push_back("<m0@x>");  // repeated: still one answer

  { std::lock_guard lock(log.mu); log.statements.clear(); }
  auto found = must(list_existing_email_source_message_ids(store, std::span<const std::string>(ids).first(1201)));
  std::vector<std::size_t> marks;
  {
    std::lock_guard lock(log.mu);
    for (const auto& s : log.statements)
      if (s.find("source_message_id IN (") != std::string::npos) marks.push_back(std::ranges::count(s, '?'));
  }
  EXPECT_EQ(marks, (std::vector<std::size_t>{500, 500, 201}));
  EXPECT_EQ(found, (std::set<std::string>{"<m0@x>", "<m499@x>", "<m500@x>", "<m1000@x>", "<m1200@x>"}));
  EXPECT_EQ(must(list_existing_email_source_message_ids(store, ids)).size(), 5u);

  { std::lock_guard lock(log.mu); log.statements.clear(); }
  EXPECT_TRUE(must(list_existing_email_source_message_ids(store, {})).empty());
  std::lock_guard lock(log.mu);
  EXPECT_TRUE(log.statements.empty());
  store.pool()->close();
}

}  // namespace
}  // namespace parvix::store
