// The project commands through the dispatcher on a real store: records read
// strictly, create with read-back, edit, the synced-deal refusal, deal teams
// replaced in one transaction, user instructions and their event, transcripts.
#include <string>

#include <gtest/gtest.h>

#include "workspace_fixture.hpp"

namespace parvix::desktop::workspace_test {
namespace {

using nj = nlohmann::json;

nj acme_project() {
  return nj::parse(R"({"id":0,"name":"Acme","code":"A-1","status":"Active","project_type":{"Other":"Renewal"},
                         "aliases":[],"created_at":0,"updated_at":0,"user_instructions":"x"})");
}

class ProjectCommands : public WorkspaceFixture {};

TEST_F(ProjectCommands, CreateStampsNowAndAnswersTheStoredRow) {
  auto a = call("create_project", {{"project", acme_project()}});
  ASSERT_TRUE(a.ok) << a.text;
  auto id = a.value()["id"].get<std::int64_t>();
  EXPECT_GT(id, 0);
  // Key order, the stamped times, and no instructions on a new project.
  EXPECT_EQ(a.text, R"({"id":)" + std::to_string(id) +
                        R"(,"name":"Acme","description":null,"short_name":null,"code":"A-1","start_date":null,)"
                        R"("end_date":null,"status":"Active","project_type":{"Other":"Renewal"},"project_subtype":null,)"
                        R"("company_id":null,"aliases":[],"external_source":null,"user_instructions":null,)"
                        R"("created_at":1767225600,"updated_at":1767225600})");
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects WHERE user_instructions IS NULL AND project_type LIKE '%Renewal%'"),
            1);
}

TEST_F(ProjectCommands, ProjectRecordsAreReadStrictly) {
  struct Case {
    const char* what;
    const char* key;
    nj value;  // null removes the key
  };
  const Case cases[] = {
      {"status in lower case", "status", "active"},
      {"project type in lower case", "project_type", "deal"},
      {"Other without its text", "project_type", "Other"},
      {"a fractional id", "id", 1.5},
      {"an id beyond 64 bits", "id", 18446744073709551615ull},
      {"aliases missing", "aliases", nullptr},
      {"code missing", "code", nullptr},
      {"created_at missing", "created_at", nullptr},
      {"a text for an integer", "updated_at", "5"},
  };
  for (const auto& c : cases) {
    auto p = acme_project();
    if (c.value.is_null()) p.erase(c.key);
    else p[c.key] = c.value;
    auto a = call("create_project", {{"project", p}});
    EXPECT_FALSE(a.ok) << c.what;
    EXPECT_TRUE(a.error().starts_with("invalid args `project` for command `create_project`")) << c.what << a.text;
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects"), 0);

  // A key given twice inside the record is refused as the text arrives.
  auto a = call_text("create_project",
                     R"({"project":{"id":0,"name":"A","name":"B","code":"c","status":"Active","project_type":"Deal",)"
                     R"("aliases":[],"created_at":0,"updated_at":0}})");
  EXPECT_FALSE(a.ok);
  EXPECT_NE(a.text.find("duplicate field `name`"), std::string::npos) << a.text;
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects"), 0);
}

TEST_F(ProjectCommands, UpdateKeepsSourceAndCreationAndNeverCreates) {
  auto id = project("Old", "Active", "hubspot");
  auto p = acme_project();
  p["id"] = id;
  p["external_source"] = "other";
  p["created_at"] = 77;
  p["user_instructions"] = "be brief";
  auto a = call("update_project", {{"project", p}});
  ASSERT_TRUE(a.ok) << a.text;
  // The answer repeats what was sent, with a fresh updated_at …
  auto v = a.value();
  EXPECT_EQ(v["external_source"], "other");
  EXPECT_EQ(v["created_at"], 77);
  EXPECT_EQ(v["updated_at"], now());
  // … while the store kept its own source and creation time.
  EXPECT_EQ(*scalar<std::string>("SELECT external_source FROM projects WHERE id = ?", id), "hubspot");
  EXPECT_EQ(*scalar<std::int64_t>("SELECT created_at FROM projects WHERE id = ?", id), 5);
  EXPECT_EQ(*scalar<std::string>("SELECT name || '|' || user_instructions FROM projects WHERE id = ?", id),
            "Acme|be brief");

  p["id"] = 4242;
  a = call("update_project", {{"project", p}});
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.value()["id"], 4242);
  EXPECT_EQ(a.value()["updated_at"], now());
  EXPECT_EQ(count("SELECT COUNT(*) FROM projects"), 1);
}

TEST_F(ProjectCommands, DeleteRefusesSyncedDealsUnlessImportedFromABundle) {
  struct Case {
    const char* name;
    std::optional<std::string> source;
    const char* code;
    const char* refusal;  // null: deleted
  };
  const Case cases[] = {
      {"synced", "salesforce", "S-1",
       "This deal is synced from salesforce and cannot be deleted. Remove it in the source system or disconnect "
       "the connector."},
      {"empty source", "", "X-1",
       "This deal is synced from  and cannot be deleted. Remove it in the source system or disconnect the "
       "connector."},
      {"bundle import", "salesforce", "debug-1", nullptr},
      {"day replay", "hubspot", "sim:deal-9", nullptr},
      {"local", std::nullopt, "L-1", nullptr},
  };
  for (const auto& c : cases) {
    auto id = project(c.name, "Active", c.source, c.code);
    auto e = email(std::string("m-") + c.name);
    tag(e, id);
    auto a = call("delete_project", {{"projectId", id}});
    if (c.refusal) {
      EXPECT_FALSE(a.ok) << c.name;
      EXPECT_EQ(a.error(), c.refusal) << c.name;
      EXPECT_EQ(count("SELECT COUNT(*) FROM projects WHERE id = " + std::to_string(id)), 1) << c.name;
    } else {
      EXPECT_TRUE(a.ok) << c.name << a.text;
      EXPECT_EQ(a.text, "null");
      EXPECT_EQ(count("SELECT COUNT(*) FROM projects WHERE id = " + std::to_string(id)), 0) << c.name;
      EXPECT_EQ(count("SELECT COUNT(*) FROM email_project_tags WHERE project_id = " + std::to_string(id)), 0);
    }
  }
  auto a = call("delete_project", {{"projectId", 999}});
  EXPECT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.text, "null");
}

TEST_F(ProjectCommands, ListLeavesOutArchivedAndOrdersByActivityThenName) {
  auto b = project("Beta");
  auto a = project("Alpha");
  project("Idle");
  auto recent = project("Recent");
  project("Shelved", "Archived");
  project("Shelved too", "archived");
  exec("UPDATE projects SET last_activity_at = 10 WHERE id IN (?, ?)", a, b);
  exec("UPDATE projects SET last_activity_at = 20 WHERE id = ?", recent);
  auto r = call("list_projects", nj::object());
  ASSERT_TRUE(r.ok) << r.text;
  std::vector<std::string> names;
  for (const auto& p : r.value()) names.push_back(p["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Recent", "Alpha", "Beta", "Idle"}));
}

TEST_F(ProjectCommands, TeamIsReplacedWholeOrNotAtAll) {
  auto id = project("Acme");
  auto members = nj::parse(R"([{"name":"Zoe","email":"zoe@acme.com","role_type":"internal"},
                                  {"name":"Ann","email":"Ann@Buyer.com","role_type":"external"},
                                  {"name":"Ann again","email":"ann@buyer.com","role_type":"external"}])");
  auto a = call("set_project_team", {{"projectId", id}, {"members", members}});
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.text, "null");

  a = call("get_project_with_team", {{"projectId", id}});
  ASSERT_TRUE(a.ok) << a.text;
  auto v = a.value();
  EXPECT_EQ(v["team_count"], 3);
  ASSERT_EQ(v["team"].size(), 3u);
  // Ordered by name; addresses exactly as given.
  EXPECT_EQ(v["team"][0]["name"], "Ann");
  EXPECT_EQ(v["team"][0]["email"], "Ann@Buyer.com");
  EXPECT_EQ(v["team"][0]["role_type"], "external");
  EXPECT_EQ(v["team"][2]["created_at"], now());
  // The project's sixteen keys come first, then the team.
  auto first_team = a.text.find(R"(,"team":[{"id":)");
  ASSERT_NE(first_team, std::string::npos);
  EXPECT_NE(a.text.find(R"("created_at":5,"updated_at":5,"team":[)"), std::string::npos) << a.text;
  EXPECT_NE(a.text.find(R"(,"name":"Ann","email":"Ann@Buyer.com","role_type":"external","created_at":)"),
            std::string::npos);
  EXPECT_TRUE(a.text.ends_with(R"(],"team_count":3})"));

  // Two members with the same address: the store refuses, the old team stays.
  auto dup = nj::parse(R"([{"name":"A","email":"same@x.com","role_type":"internal"},
                              {"name":"B","email":"same@x.com","role_type":"internal"}])");
  a = call("set_project_team", {{"projectId", id}, {"members", dup}});
  EXPECT_FALSE(a.ok);
  EXPECT_TRUE(a.error().starts_with("Failed to save project team: Database error: ")) << a.text;
  EXPECT_NE(a.error().find("UNIQUE"), std::string::npos) << a.text;
  EXPECT_EQ(call("get_project_with_team", {{"projectId", id}}).value()["team_count"], 3);

  // Role words are exact lower case.
  auto bad = nj::parse(R"([{"name":"A","email":"a@x.com","role_type":"Internal"}])");
  a = call("set_project_team", {{"projectId", id}, {"members", bad}});
  EXPECT_TRUE(a.error().starts_with("invalid args `members` for command `set_project_team`")) << a.text;

  // Members for a project that does not exist are refused; an empty team is not.
  auto one = nj::parse(R"([{"name":"A","email":"a@x.com","role_type":"internal"}])");
  a = call("set_project_team", {{"projectId", 999}, {"members", one}});
  EXPECT_TRUE(a.error().starts_with("Failed to save project team: ")) << a.text;
  EXPECT_TRUE(call("set_project_team", {{"projectId", 999}, {"members", nj::array()}}).ok);

  // An empty list clears the team.
  ASSERT_TRUE(call("set_project_team", {{"projectId", id}, {"members", nj::array()}}).ok);
  v = call("get_project_with_team", {{"projectId", id}}).value();
  EXPECT_EQ(v["team"], nj::array());
  EXPECT_EQ(v["team_count"], 0);
  EXPECT_EQ(call("get_project_with_team", {{"projectId", 999}}).text, "null");
}

TEST_F(ProjectCommands, TeamMembersBecomePeopleOnce) {
  auto id = project("Acme");
  auto members = nj::parse(R"([{"name":"Zoe","email":"zoe@acme.com","role_type":"internal"},
                                  {"name":"Ann","email":"ann@buyer.com","role_type":"external"}])");
  ASSERT_TRUE(call("set_project_team", {{"projectId", id}, {"members", members}}).ok);
  auto a = call("sync_team_members_to_people", nj::object());
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.text, "2");
  EXPECT_EQ(call("sync_team_members_to_people", nj::object()).text, "0");
}

TEST_F(ProjectCommands, UserInstructionsAreTrimmedThenAnnounced) {
  auto id = project("Acme");
  auto payload = [&] { return R"({"project_id":)" + std::to_string(id) + R"(,"reason":"user_instructions_updated"})"; };

  auto a = call("set_project_user_instructions", {{"projectId", id}, {"userInstructions", "  hi\u00a0\n"}});
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.text, "null");
  EXPECT_EQ(*scalar<std::string>("SELECT user_instructions FROM projects WHERE id = ?", id), "hi");
  EXPECT_EQ(*scalar<std::int64_t>("SELECT updated_at FROM projects WHERE id = ?", id), now());
  auto seen = events_named("deal-snapshot:invalidated");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].payload_json, payload());

  // Blanks, null and absence all clear the instructions, and still announce.
  const nj clears[] = {nj{{"projectId", id}, {"userInstructions", " \t "}},
                         nj{{"projectId", id}, {"userInstructions", nullptr}}, nj{{"projectId", id}}};
  for (const auto& args : clears) {
    exec("UPDATE projects SET user_instructions = 'old' WHERE id = ?", id);
    ASSERT_TRUE(call("set_project_user_instructions", args).ok) << args.dump();
    EXPECT_EQ(count("SELECT COUNT(*) FROM projects WHERE user_instructions IS NULL"), 1) << args.dump();
  }
  EXPECT_EQ(events_named("deal-snapshot:invalidated").size(), 4u);

  a = call("set_project_user_instructions", {{"projectId", 99}, {"userInstructions", "x"}});
  EXPECT_EQ(a.error(), "Project 99 not found");
  EXPECT_EQ(events_named("deal-snapshot:invalidated").size(), 4u);
}

TEST_F(ProjectCommands, TranscriptsAreFiledAndDetached) {
  auto id = project("Acme");
  exec("INSERT INTO documents (doc_id, doc_type, source_system, external_id, occurred_at, content_ref_json, title, "
       "processed_at, created_at) VALUES ('t-1', 'transcript', 'gong', 'g-1', 1, '{}', 'Call', 50, 1)");
  auto a = call("tag_transcript_to_project", {{"docId", "t-1"}, {"projectId", id}});
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(*scalar<std::int64_t>("SELECT project_id FROM documents WHERE doc_id = 't-1'"), id);
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents WHERE doc_id = 't-1' AND processed_at IS NULL"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transcript_project_tags WHERE doc_id = 't-1' "
                  "AND reason_code = 'document_project_update'"),
            1);
  // Filing again adds no second tag; null detaches.
  ASSERT_TRUE(call("tag_transcript_to_project", {{"docId", "t-1"}, {"projectId", id}}).ok);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transcript_project_tags WHERE doc_id = 't-1'"), 1);
  ASSERT_TRUE(call("tag_transcript_to_project", {{"docId", "t-1"}, {"projectId", nullptr}}).ok);
  EXPECT_EQ(count("SELECT COUNT(*) FROM documents WHERE doc_id = 't-1' AND project_id IS NULL"), 1);
  EXPECT_EQ(call("tag_transcript_to_project", {{"docId", "nope"}}).text, "null");
}

}  // namespace
}  // namespace parvix::desktop::workspace_test
