// The project deletion cascade, on small schemas of its own and on the real one.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "parvix/store/repo_project_delete.hpp"
#include "repo_test_support.hpp"

namespace parvix::store {
namespace {

using repo_test::must;
using repo_test::StoreFixture;

// The tables the cascade always touches, on an otherwise empty schema.
constexpr std::string_view kBaseSchema = R"(
CREATE TABLE projects (id INTEGER PRIMARY KEY, name TEXT NOT NULL,
  parent_id INTEGER REFERENCES projects(id) ON DELETE CASCADE);
CREATE TABLE documents (doc_id TEXT PRIMARY KEY, project_id INTEGER REFERENCES projects(id) ON DELETE SET NULL);
CREATE TABLE document_vectors_raw (id INTEGER PRIMARY KEY, doc_id TEXT NOT NULL);
CREATE TABLE evidence_claims (claim_id TEXT PRIMARY KEY, doc_id TEXT NOT NULL REFERENCES documents(doc_id) ON DELETE CASCADE);
CREATE TABLE transcript_project_tags (id INTEGER PRIMARY KEY, doc_id TEXT NOT NULL REFERENCES documents(doc_id) ON DELETE CASCADE,
  project_id INTEGER REFERENCES projects(id) ON DELETE SET NULL);
)";

class ProjectDeleteSynthetic : public StoreFixture {
 protected:
  ProjectDeleteSynthetic() : StoreFixture(false) {}

  void schema(std::string_view extra) {
    auto conn = store().acquire();
    ASSERT_TRUE(conn);
    auto r = (*conn)->execute_batch(std::string(kBaseSchema) + std::string(extra));
    ASSERT_TRUE(r) << r.error().text();
  }

  // Inserts with foreign keys off, for rows that already point nowhere.
  void exec_unchecked(std::string_view sql) {
    auto conn = store().acquire();
    ASSERT_TRUE(conn);
    ASSERT_TRUE((*conn)->execute("PRAGMA foreign_keys = OFF"));
    auto r = (*conn)->execute(sql);
    ASSERT_TRUE((*conn)->execute("PRAGMA foreign_keys = ON"));
    ASSERT_TRUE(r) << r.error().text();
  }
};

TEST_F(ProjectDeleteSynthetic, DeletesDetachesAndLeavesOtherProjectsAlone) {
  schema(R"(
CREATE TABLE notes (id INTEGER PRIMARY KEY, project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE);
CREATE TABLE note_refs (id INTEGER PRIMARY KEY, note_id INTEGER NOT NULL REFERENCES notes(id));
CREATE TABLE note_tags (id INTEGER PRIMARY KEY, note_id INTEGER REFERENCES notes(id));
CREATE TABLE links ("weird ""name""" INTEGER REFERENCES projects(id));
CREATE TABLE members (project_id INTEGER NOT NULL REFERENCES projects(id), person TEXT, PRIMARY KEY (project_id, person));
CREATE TABLE tree (id INTEGER PRIMARY KEY, project_id INTEGER NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  parent_id INTEGER REFERENCES tree(id) ON DELETE CASCADE);
CREATE TABLE ping (id INTEGER PRIMARY KEY, pong_id INTEGER NOT NULL, project_id INTEGER NOT NULL REFERENCES projects(id));
CREATE TABLE pong (id INTEGER PRIMARY KEY, ping_id INTEGER REFERENCES ping(id), project_id INTEGER NOT NULL REFERENCES projects(id));
)");
  for (int p : {4, 42}) {
    exec(fmt::format("INSERT INTO projects (id, name) VALUES ({0}, 'p{0}')", p));
    exec(fmt::format("INSERT INTO notes (id, project_id) VALUES ({0}, {0})", p));
    exec(fmt::format("INSERT INTO note_refs (id, note_id) VALUES ({0}, {0})", p));
    exec(fmt::format("INSERT INTO note_tags (id, note_id) VALUES ({0}, {0})", p));
    exec(fmt::format("INSERT INTO links VALUES ({0})", p));
    exec(fmt::format("INSERT INTO members VALUES ({0}, 'ann')", p));
    exec(fmt::format("INSERT INTO tree (id, project_id, parent_id) VALUES ({0}, {0}, NULL), ({0}1, {0}, {0})", p));
    exec(fmt::format("INSERT INTO ping (id, pong_id, project_id) VALUES ({0}, {0}, {0})", p));
    exec(fmt::format("INSERT INTO pong (id, ping_id, project_id) VALUES ({0}, {0}, {0})", p));
    exec(fmt::format("INSERT INTO documents VALUES ('doc_{0}', {0}), ('imp_{0}_x', {0})", p));
    exec(fmt::format("INSERT INTO document_vectors_raw (doc_id) VALUES ('imp_{0}_x'), ('doc_{0}')", p));
    exec(fmt::format("INSERT INTO evidence_claims VALUES ('c_{0}', 'imp_{0}_x')", p));
    exec(fmt::format("INSERT INTO transcript_project_tags (doc_id, project_id) VALUES ('imp_{0}_x', {0})", p));
  }
  // A sub-project whose own rows only the final clean-up reaches, and a row
  // that already pointed at a project that never existed.
  exec("INSERT INTO projects (id, name, parent_id) VALUES (5, 'sub', 4)");
  exec("INSERT INTO members VALUES (5, 'bob')");
  exec_unchecked("INSERT INTO members VALUES (999, 'orphan')");

  must(delete_project(store(), 4));

  EXPECT_EQ(count("SELECT COUNT(*) FROM projects"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM notes WHERE project_id = 4"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM note_refs WHERE id = 4"), 0) << "NOT NULL, no action: deleted";
  EXPECT_EQ(count("SELECT COUNT(*) FROM note_tags WHERE id = 4 AND note_id IS NULL"), 1) << "nullable: detached";
  EXPECT_EQ(count("SELECT COUNT(*) FROM links WHERE \"weird \"\"name\"\"\" IS NULL"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM members WHERE project_id IN (4, 5)"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM members WHERE project_id = 999"), 1) << "an older orphan is not ours";
  EXPECT_EQ(count("SELECT COUNT(*) FROM tree WHERE project_id = 4"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ping WHERE project_id = 4") + count("SELECT COUNT(*) FROM pong WHERE project_id = 4"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents WHERE doc_id = 'doc_4' AND project_id IS NULL"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents WHERE doc_id = 'imp_4_x'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM document_vectors_raw WHERE doc_id = 'imp_4_x'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM evidence_claims WHERE claim_id = 'c_4'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transcript_project_tags WHERE doc_id = 'imp_4_x'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM document_vectors_raw WHERE doc_id = 'doc_4'"), 1);

  // Project 42 and everything of it, including its import documents, is untouched.
  for (std::string_view sql : {"SELECT COUNT(*) FROM notes WHERE project_id = 42",
                                "SELECT COUNT(*) FROM note_refs WHERE note_id = 42",
                                "SELECT COUNT(*) FROM members WHERE project_id = 42",
                                "SELECT COUNT(*) FROM ping WHERE project_id = 42",
                                "SELECT COUNT(*) FROM pong WHERE project_id = 42 AND ping_id = 42"})
    EXPECT_EQ(count(sql), 1) << sql;
  EXPECT_EQ(count("SELECT COUNT(*) FROM tree WHERE project_id = 42"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM note_tags WHERE note_id = 42"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM links WHERE \"weird \"\"name\"\"\" = 42"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents WHERE project_id = 42"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM evidence_claims WHERE claim_id = 'c_42'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transcript_project_tags WHERE doc_id = 'imp_42_x'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM document_vectors_raw WHERE doc_id = 'imp_42_x'"), 1);
}

TEST_F(ProjectDeleteSynthetic, UnknownIdSucceedsAndChangesNothing) {
  schema("");
  exec("INSERT INTO projects (id, name) VALUES (1, 'p')");
  must(delete_project(store(), 7));
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects"), 1);
}

TEST_F(ProjectDeleteSynthetic, WalksSixteenLevelsDeepAndNoFurther) {
  std::string chain;
  for (int i = 1; i <= 20; ++i)
    chain += fmt::format("CREATE TABLE t{} (id INTEGER PRIMARY KEY, up INTEGER NOT NULL REFERENCES {}(id));\n", i,
                         i == 1 ? std::string("projects") : fmt::format("t{}", i - 1));
  schema(chain);
  exec("INSERT INTO projects (id, name) VALUES (1, 'p')");
  for (int i = 1; i <= 16; ++i) exec(fmt::format("INSERT INTO t{} (id, up) VALUES (1, 1)", i));
  must(delete_project(store(), 1));
  for (int i = 1; i <= 16; ++i) EXPECT_EQ(count(fmt::format("SELECT COUNT(*) FROM t{}", i)), 0) << i;

  // A row on level 17 is beyond the walk: it is left pointing at a deleted row,
  // so the commit fails and nothing is deleted.
  exec("INSERT INTO projects (id, name) VALUES (2, 'p')");
  for (int i = 1; i <= 17; ++i) exec(fmt::format("INSERT INTO t{} (id, up) VALUES (2, 2)", i));
  auto r = delete_project(store(), 2);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, StoreErrorKind::Db);
  EXPECT_NE(r.error().text().find("FOREIGN KEY"), std::string::npos) << r.error().text();
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects WHERE id = 2"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM t16"), 1);
}

TEST_F(ProjectDeleteSynthetic, TooLargeAGraphFailsAndKeepsEverything) {
  std::string columns;
  for (int i = 0; i < 1001; ++i) columns += fmt::format(", h{} INTEGER NOT NULL REFERENCES hub(id)", i);
  schema("CREATE TABLE hub (id INTEGER PRIMARY KEY, project_id INTEGER NOT NULL REFERENCES projects(id));\n"
         "CREATE TABLE fan (id INTEGER PRIMARY KEY" + columns + ");");
  exec("INSERT INTO projects (id, name) VALUES (3, 'p')");
  exec("INSERT INTO hub (id, project_id) VALUES (1, 3)");
  exec("INSERT INTO documents VALUES ('imp_3_a', 3)");
  auto r = delete_project(store(), 3);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, StoreErrorKind::Other);
  EXPECT_EQ(r.error().text(), "delete_project: dependency graph too large");
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM hub"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents"), 1) << "the purge is rolled back too";
}

// On the real schema: a project with tagged mail, documents, a team, notes and
// a CRM record, next to a second project with the same.
class ProjectDeleteReal : public StoreFixture {};

TEST_F(ProjectDeleteReal, RemovesOrUnsetsExactlyTheProjectsRows) {
  for (int p : {4, 42}) {
    exec(fmt::format("INSERT INTO projects (id, name, code, status, project_type, aliases, created_at, updated_at) "
                     "VALUES ({0}, 'p{0}', 'c{0}', 'Active', 'Deal', '[]', 1, 1)",
                     p));
    exec(fmt::format("INSERT INTO emails (id, source_kind, source_message_id, direction, created_at, updated_at) "
                     "VALUES ({0}, 'gmail', 'm{0}', 'incoming', 1, 1)",
                     p));
    exec(fmt::format("INSERT INTO email_project_tags (email_id, project_id, created_at) VALUES ({0}, {0}, 1)", p));
    exec(fmt::format("INSERT INTO project_team_members (project_id, name, email, role_type, created_at, updated_at) "
                     "VALUES ({0}, 'Ann', 'ann@x.test', 'internal', 1, 1)",
                     p));
    exec(fmt::format("INSERT INTO local_notes (id, title, slug, created_at, updated_at, project_id) "
                     "VALUES ('n{0}', 't', 's{0}', 1, 1, {0})",
                     p));
    exec(fmt::format("INSERT INTO external_records (source_system, source_object, source_id, mapped_project_id, "
                     "last_seen_at, created_at, updated_at) VALUES ('salesforce', 'Opportunity', 'o{0}', {0}, 1, 1, 1)",
                     p));
    exec(fmt::format("INSERT INTO documents (doc_id, doc_type, source_system, external_id, occurred_at, "
                     "content_ref_json, created_at, project_id) VALUES ('d{0}', 'note', 'local', 'x', 1, '{{}}', 1, {0}), "
                     "('imp_{0}_t', 'transcript', 'local', 'x', 1, '{{}}', 1, {0})",
                     p));
    exec(fmt::format("INSERT INTO transcript_project_tags (doc_id, project_id, created_at) VALUES ('imp_{0}_t', {0}, 1)",
                     p));
  }

  must(delete_project(store(), 4));

  EXPECT_EQ(count("SELECT COUNT(*) FROM projects WHERE id = 4"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM emails"), 2) << "mail stays";
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_project_tags WHERE email_id = 4 AND project_id IS NOT NULL"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM project_team_members WHERE project_id = 4"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM local_notes WHERE id = 'n4' AND project_id IS NULL"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM external_records WHERE source_id = 'o4' AND mapped_project_id IS NULL"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents WHERE doc_id = 'd4' AND project_id IS NULL"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents WHERE doc_id = 'imp_4_t'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transcript_project_tags WHERE doc_id = 'imp_4_t'"), 0);

  EXPECT_EQ(count("SELECT COUNT(*) FROM email_project_tags WHERE email_id = 42 AND project_id = 42"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM project_team_members WHERE project_id = 42"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM local_notes WHERE project_id = 42"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM external_records WHERE mapped_project_id = 42"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents WHERE project_id = 42"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transcript_project_tags WHERE project_id = 42"), 1);
}

}  // namespace
}  // namespace parvix::store
