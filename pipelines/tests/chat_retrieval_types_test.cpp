#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parvix/pipelines/chat_retrieval_types.hpp"

namespace parvix::pipelines::chat::retrieval::types {
namespace {

TEST(ChatScopeJson, EmptyObjectIsASelectionWrittenWithAllEightKeys) {
  auto scope = read_chat_scope("{}");
  ASSERT_TRUE(scope) << scope.error().message;
  EXPECT_EQ(*scope, ChatScope{});
  EXPECT_EQ(write_chat_scope(*scope),
            R"({"scope_kind":"selection","email_ids":[],"attachment_ids":null,"include_attachments":false,)"
            R"("project_id":null,"company_id":null,"person_id":null,"transcript_doc_ids":null})");

  ChatScope project;
  project.scope_kind = ChatScopeKind::Project;
  project.project_id = 12;
  EXPECT_EQ(write_chat_scope(project),
            R"({"scope_kind":"project","email_ids":[],"attachment_ids":null,"include_attachments":false,)"
            R"("project_id":12,"company_id":null,"person_id":null,"transcript_doc_ids":null})");
  EXPECT_EQ(scope_kind_label(ChatScopeKind::AllProjects), "AllProjects");
}

TEST(ChatScopeJson, ReadsLenientlyButRejectsWrongWordsTypesAndRepeats) {
  struct Case {
    const char* json;
    bool ok;
  };
  const std::vector<Case> cases = {
      {R"({"scope_kind":"Team"})", false},
      {R"({"scope_kind":"projects"})", false},
      {R"({"scope_kind":{"project":1}})", false},
      {R"({"scope_kind":null})", false},
      {R"({"project_id":"12"})", false},
      {R"({"project_id":4.0})", false},
      {R"({"project_id":9223372036854775808})", false},
      {R"({"include_attachments":1})", false},
      {R"({"email_ids":[1]})", false},
      {R"({"email_ids":null})", false},
      {R"({"project_id":1,"project_id":2})", false},
      {R"({"scope_kind":"team","scope_kind":"team"})", false},
      {R"("project")", false},
      {R"(["project",[],null,true,1,null,null,null,"extra"])", false},
      {R"({"project_id":-3})", true},
      {R"({"project_id":null,"attachment_ids":null,"transcript_doc_ids":null})", true},
      {R"({"unknown":{"deep":[1,2]},"scope_kind":"team"})", true},
  };
  for (const auto& c : cases) EXPECT_EQ(read_chat_scope(c.json).has_value(), c.ok) << c.json;

  auto unknown = read_chat_scope(R"({"scope_kind":"Team"})");
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().message.find("Team"), std::string::npos) << unknown.error().message;
  EXPECT_NE(unknown.error().message.find("`selection`, `workspace`, `project`, `company`, `person`, `transcript`, "
                                         "`team`, `all_projects`"),
            std::string::npos)
      << unknown.error().message;

  auto kept = read_chat_scope(R"({"unknown":1,"scope_kind":"team","person_id":7})");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->scope_kind, ChatScopeKind::Team);
  EXPECT_EQ(kept->person_id, 7);
}

TEST(ChatScopeJson, ArrayFormGivesFieldsByPosition) {
  auto short_form = read_chat_scope(R"(["project"])");
  ASSERT_TRUE(short_form) << short_form.error().message;
  EXPECT_EQ(short_form->scope_kind, ChatScopeKind::Project);
  EXPECT_FALSE(short_form->project_id);

  auto longer = read_chat_scope(R"(["project", [], null, true, 42])");
  ASSERT_TRUE(longer) << longer.error().message;
  EXPECT_EQ(longer->project_id, 42);
  EXPECT_TRUE(longer->include_attachments);
}

TEST(ChatScopeJson, EveryWrittenScopeReadsBackEqual) {
  const std::vector<ChatScopeKind> kinds = {
      ChatScopeKind::Selection, ChatScopeKind::Workspace,  ChatScopeKind::Project, ChatScopeKind::Company,
      ChatScopeKind::Person,    ChatScopeKind::Transcript, ChatScopeKind::Team,    ChatScopeKind::AllProjects};
  for (auto kind : kinds) {
    for (int variant = 0; variant < 4; ++variant) {
      ChatScope s;
      s.scope_kind = kind;
      if (variant & 1) {
        s.email_ids = {"4", "4 ", ""};
        s.attachment_ids = std::vector<std::string>{};
        s.include_attachments = true;
        s.transcript_doc_ids = std::vector<std::string>{"doc-\u00e9", "a\"b"};
      }
      if (variant & 2) {
        s.project_id = -9223372036854775807LL - 1;
        s.company_id = 0;
        s.person_id = 9223372036854775807LL;
      }
      const std::string text = write_chat_scope(s);
      auto back = read_chat_scope(text);
      ASSERT_TRUE(back) << text << ": " << back.error().message;
      EXPECT_EQ(*back, s) << text;
    }
  }
}

}  // namespace
}  // namespace parvix::pipelines::chat::retrieval::types
