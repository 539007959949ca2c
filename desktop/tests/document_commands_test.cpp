// The document family commands through the dispatcher, on a migrated store in
// a temp folder.
#include <gtest/gtest.h>

#include "command_harness.hpp"
#include "parvix/desktop/document_commands.hpp"
#include "parvix/store/document_families.hpp"
#include "parvix/testing/temp_dir.hpp"

namespace parvix::desktop {
namespace {

using testing::CommandHarness;
using testing::js;

struct DocumentCommandsTest : ::testing::Test {
  parvix::testing::TempDir dir{"parvix-docs"};
  CommandHarness h;
  std::shared_ptr<StoreState> state;

  void SetUp() override {
    auto opened = store::ValidatedStore::connect(dir / "parvix.db");
    ASSERT_TRUE(opened) << opened.error().text();
    auto migrated = opened->migrate();
    ASSERT_TRUE(migrated) << migrated.error().text();
    state = std::make_shared<StoreState>(*opened);
    h.app.states().manage(state);
    seed();
  }
  void TearDown() override { state->store.pool()->close(); }

  template <class... A>
  void exec(std::string_view sql, const A&... args) {
    auto conn = state->store.acquire();
    ASSERT_TRUE(conn) << conn.error().text();
    auto r = (*conn)->execute(sql, args...);
    ASSERT_TRUE(r) << r.error().text() << " in " << sql;
  }

  void family(int id, const char* key, std::optional<int> project, const char* kind, int last_seen,
              const char* latest) {
    exec("INSERT INTO document_families (id, family_key, display_name, doc_kind, primary_project_id, latest_doc_id, "
         "version_count, first_seen_at, last_seen_at, created_at) VALUES (?, ?, ?, ?, ?, ?, 1, 10, ?, 1)",
         id, key, std::string("Family ") + key, kind, project, latest, last_seen);
  }
  void version(const char* doc_id, int family_id, const char* type, int occurred, const char* content_ref,
               std::optional<std::string> metadata = std::nullopt) {
    exec("INSERT INTO documents (doc_id, doc_type, source_system, external_id, occurred_at, metadata_json, "
         "content_ref_json, created_at, family_id) VALUES (?, ?, 'gmail', ?, ?, ?, ?, 1, ?)",
         doc_id, type, doc_id, occurred, metadata, content_ref, family_id);
  }

  // Acme (1) has Ann and Bob and project 1; Other (2) has Carl and project 2.
  // Mail 1 from Ann to Ann and Bob carries attachment 1; mail 2 from Carl to
  // Carl carries attachment 2.
  void seed() {
    exec("INSERT INTO companies (id, name, type, created_at, updated_at) VALUES (1, 'Acme', 'customer', 1, 1), "
         "(2, 'Other', 'customer', 1, 1)");
    exec("INSERT INTO people (id, name, email, company_id, created_at, updated_at) VALUES "
         "(1, 'Ann', 'ann@acme.com', 1, 1, 1), (2, 'Bob', 'bob@acme.com', 1, 1, 1), "
         "(3, 'Carl', 'carl@other.com', 2, 1, 1)");
    exec("INSERT INTO projects (id, name, code, project_type, company_id, created_at, updated_at) VALUES "
         "(1, 'Acme deal', 'A', 'deal', 1, 1, 1), (2, 'Other deal', 'O', 'deal', 2, 1, 1)");
    exec("INSERT INTO emails (id, source_kind, source_message_id, direction, from_email, from_name, created_at, "
         "updated_at) VALUES (1, 'gmail', 'm1', 'inbound', 'ann@acme.com', 'Ann', 1, 1), "
         "(2, 'gmail', 'm2', 'outbound', 'carl@other.com', 'Carl', 1, 1)");
    exec("INSERT INTO email_recipients (email_id, recipient_type, email) VALUES (1, 'to', 'ann@acme.com'), "
         "(1, 'to', 'bob@acme.com'), (1, 'cc', 'bob@acme.com'), (2, 'to', 'carl@other.com')");
    exec("INSERT INTO attachments (id, email_id, filename, created_at) VALUES (1, 1, 'c.pdf', 1), (2, 2, 'p.xlsx', 1)");
    family(1, "contract", std::nullopt, "contract", 300, "d1");
    version("d1", 1, "attachment_sample", 5, R"({"attachment_id": 1, "email_id": 1})", R"({"filename": "c.pdf"})");
    version("d1b", 1, "attachment_sample", 2, R"({"email_id": 1})", "not json");
    family(2, "prices", 1, "price_sheet", 200, "d2");
    version("d2", 2, "attachment_sample", 3, R"({"attachment_id": 2})");
    family(3, "other", 2, "contract", 100, "d3");
    version("d3", 3, "attachment_sample", 3, R"({"attachment_id": 2})");
    family(4, "transcript", std::nullopt, "contract", 50, "missing-doc");
    version("d4", 4, "transcript", 1, R"({"attachment_id": 1})");
  }

  std::vector<std::int64_t> ids(const testing::Answer& a) {
    std::vector<std::int64_t> out;
    for (const auto& f : a.value()) out.push_back(f["family_id"]);
    return out;
  }
};

TEST_F(DocumentCommandsTest, CompanyProjectAndPersonLists) {
  auto a = h.call("list_company_documents", {{"companyId", 1}});
  ASSERT_TRUE(a.ok) << a.text;
  // Mail 1 touches Acme three times and lists its family once; family 2 is
  // there through its project alone.
  EXPECT_EQ(ids(a), (std::vector<std::int64_t>{1, 2}));
  EXPECT_TRUE(a.text.starts_with(
            R"([{"family_id":1,"display_name":"Family contract","doc_kind":"contract","doc_subtype":null,)"
            R"("version_count":1,"first_seen_at":10,"last_seen_at":300,"primary_project_id":null,"pinned":false,)"
            R"("latest_doc_id":"d1","latest_source_system":"gmail","latest_attachment_id":1,"latest_email_id":1,)"
            R"("latest_from_email":"ann@acme.com","latest_from_name":"Ann","latest_direction":"inbound"},)"))
      << a.text;
  EXPECT_EQ(a.value()[1]["latest_email_id"], nullptr);
  EXPECT_EQ(a.value()[1]["latest_from_email"], "carl@other.com");

  EXPECT_EQ(ids(h.call("list_company_documents", {{"companyId", 2}})), (std::vector<std::int64_t>{2, 3}));
  EXPECT_EQ(ids(h.call("list_company_documents", {{"companyId", 1}, {"docKind", "price_sheet"}})),
            (std::vector<std::int64_t>{2}));
  EXPECT_EQ(ids(h.call("list_company_documents", {{"companyId", 1}, {"docKind", nullptr}, {"offset", 1}})),
            (std::vector<std::int64_t>{2}));
  EXPECT_EQ(ids(h.call("list_project_documents", {{"projectId", 1}})), (std::vector<std::int64_t>{2}));
  EXPECT_EQ(ids(h.call("list_person_documents", {{"personId", 2}})), (std::vector<std::int64_t>{1}));
  EXPECT_EQ(ids(h.call("list_person_documents", {{"personId", 3}})), (std::vector<std::int64_t>{2, 3}));
  EXPECT_EQ(h.call("list_person_documents", {{"personId", 99}}).text, "[]");
  EXPECT_EQ(h.call("list_project_documents", {{"projectId", 1}, {"limit", 0}}).text, "[]");

  // A negative limit is not "no limit".
  a = h.call("list_project_documents", {{"projectId", 1}, {"limit", -1}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, js("limit must be 0 or more"));
  EXPECT_FALSE(h.call("list_company_documents", {{"companyId", 1}, {"offset", -5}}).ok);
  EXPECT_EQ(h.call("list_company_documents", json::Value::object()).text,
            js("invalid args `companyId` for command `list_company_documents`: command list_company_documents "
               "missing required key companyId"));
}

TEST_F(DocumentCommandsTest, DefaultLimitIsTwoHundred) {
  for (int i = 0; i < 205; ++i)
    family(100 + i, ("bulk" + std::to_string(i)).c_str(), 1, "misc", 1000 + i, "none");
  auto a = h.call("list_project_documents", {{"projectId", 1}});
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.value().size(), 200u);
  EXPECT_EQ(a.value()[0]["family_id"], 304);
  EXPECT_EQ(h.call("list_project_documents", {{"projectId", 1}, {"limit", 1000}}).value().size(), 206u);
}

TEST_F(DocumentCommandsTest, VersionsAndPinning) {
  auto a = h.call("list_document_versions", {{"familyId", 1}});
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.text,
            R"([{"doc_id":"d1","family_id":1,"doc_type":"attachment_sample","source_system":"gmail","occurred_at":5,)"
            R"("filename":"c.pdf","attachment_id":1,"email_id":1,"project_id":null},)"
            R"({"doc_id":"d1b","family_id":1,"doc_type":"attachment_sample","source_system":"gmail","occurred_at":2,)"
            R"("filename":null,"attachment_id":null,"email_id":1,"project_id":null}])");
  EXPECT_EQ(h.call("list_document_versions", {{"familyId", 42}}).text, "[]");

  // Pinning a family that does not exist changes nothing.
  EXPECT_EQ(h.call("pin_document_family", {{"familyId", 42}, {"projectId", 1}}).text, "null");
  ASSERT_TRUE(h.call("pin_document_family", {{"familyId", 1}, {"projectId", 1}}).ok);
  a = h.call("list_project_documents", {{"projectId", 1}});
  EXPECT_EQ(ids(a), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(a.value()[0]["pinned"], true);
  // Pinned to no project, it leaves every project's list.
  ASSERT_TRUE(h.call("pin_document_family", {{"familyId", 2}}).ok);
  EXPECT_EQ(ids(h.call("list_project_documents", {{"projectId", 1}})), (std::vector<std::int64_t>{1}));
  // The same family key twice on one project breaks the uniqueness: the store's error, nothing changed.
  family(5, "contract", 2, "contract", 10, "x");
  a = h.call("pin_document_family", {{"familyId", 5}, {"projectId", 1}});
  EXPECT_FALSE(a.ok);
  EXPECT_NE(a.text.find("UNIQUE constraint failed"), std::string::npos) << a.text;
  EXPECT_EQ(ids(h.call("list_project_documents", {{"projectId", 2}})), (std::vector<std::int64_t>{3, 5}));
}

}  // namespace
}  // namespace parvix::desktop
