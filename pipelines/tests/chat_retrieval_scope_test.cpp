#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat_retrieval_fixture.hpp"
#include "parvix/pipelines/chat_retrieval_scope.hpp"
#include "parvix/testing/scoped_env.hpp"

namespace parvix::pipelines::chat::retrieval {
namespace {

using types::ChatScope;
using types::ChatScopeKind;
using Ids = std::vector<std::string>;

class ChatScopeTest : public test::ChatRetrievalStoreTest {
 protected:
  Ids mails(const ChatScope& scope) {
    auto r = resolve_scope_email_ids(store(), scope);
    EXPECT_TRUE(r) << r.error().text();
    return r ? *r : Ids{};
  }
  ScopeIds ids(const ChatScope& scope) {
    auto r = resolve_scope_ids(store(), scope);
    EXPECT_TRUE(r) << r.error().text();
    return r ? *r : ScopeIds{};
  }
  static ChatScope scope(ChatScopeKind kind) { return ChatScope{.scope_kind = kind}; }
};

TEST_F(ChatScopeTest, SelectionKeepsFirstOccurrencesWithoutAQuery) {
  trace_statements();
  EXPECT_EQ(mails(ChatScope{.email_ids = {"7", "3", "7"}}), (Ids{"7", "3"}));
  const auto empty = ids(ChatScope{.include_attachments = true});
  EXPECT_TRUE(empty.first.empty());
  EXPECT_TRUE(empty.second.empty());
  EXPECT_TRUE(statements().empty());
}

TEST_F(ChatScopeTest, EveryKindFindsItsMailsAndNeverASupersededOne) {
  add_company(1, "Acme", {"Acme.com"});
  add_company(2, "Us Inc", {"us.com"}, "\"Internal\"");
  add_project(10, "Falcon", 1);
  add_project(20, "Internal ops", 2);
  add_person(100, "Ann Lee", "ann@acme.com", 1);
  add_person(101, "Bob", "bob@us.com", 2, "Bob@Us.com");
  add_member(20, 101);
  add_project(30, "Enablement", std::nullopt, "Active", "internal");  // internal by its type alone
  add_person(102, "Cy", "cy@us.com");
  add_member(30, 102);
  add_member(10, 100);  // a customer deal's member is not the team

  add_mail(1, 100, "someone@elsewhere.org");  // tagged to Falcon
  tag(1, 10);
  add_mail(2, 200, "x@ACME.COM");   // from the company's domain
  add_mail(3, 300, "y@other.org");  // its document row carries project and company
  add_mail_document(3, 10, 1);
  add_mail(4, 400, "z@other.org");  // sent to Ann
  add_recipient(4, "ANN@acme.com");
  add_mail(5, 500, "bob@us.com");  // from the internal team
  add_mail(7, 50, "q@other.org");  // sent to the internal team
  add_recipient(7, "CY@us.com");
  add_mail(6, 600, "dup@acme.com");  // tagged, but superseded by 1
  tag(6, 10);
  supersede(6, 1);

  struct Case {
    ChatScope scope;
    Ids expected;
  };
  const std::vector<Case> cases = {
      {scope(ChatScopeKind::Workspace), {"5", "4", "3", "2", "1", "7"}},
      {ChatScope{.scope_kind = ChatScopeKind::Project, .project_id = 10}, {"3", "1"}},
      {ChatScope{.scope_kind = ChatScopeKind::Company, .company_id = 1}, {"3", "2", "1"}},
      // the recipient, and a stakeholder of Falcon's company
      {ChatScope{.scope_kind = ChatScopeKind::Person, .person_id = 100}, {"4", "1"}},
      {scope(ChatScopeKind::Team), {"5", "7"}},
      {scope(ChatScopeKind::AllProjects), {"3", "1"}},
      {scope(ChatScopeKind::Transcript), {}},
      // a kind without its id, or an unknown person, covers nothing
      {scope(ChatScopeKind::Project), {}},
      {scope(ChatScopeKind::Company), {}},
      {ChatScope{.scope_kind = ChatScopeKind::Person, .person_id = 999}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(mails(c.scope), c.expected) << types::scope_kind_label(c.scope.scope_kind);
}

TEST_F(ChatScopeTest, PersonAsSenderRecipientTeamMemberAndSameCompanyStakeholder) {
  add_company(1, "Acme", {"acme.com"});
  add_project(10, "Falcon");    // Ann is on its deal team
  add_project(11, "Orion", 1);  // a deal of Ann's company
  add_project(12, "Unrelated");
  add_person(100, "Ann Lee", "ann.old@acme.com", 1, "Ann@Acme.com");
  add_team_member(10, "Ann Lee", "ANN@acme.com");

  add_mail(1, 100, "ann@acme.com");  // sender (primary address)
  add_mail(2, 200, "x@y.org");
  add_recipient(2, "Ann@ACME.com");  // recipient
  add_mail(3, 300, "x@y.org");
  tag(3, 10);  // on the team of the deal
  add_mail(4, 400, "x@y.org");
  tag(4, 11);  // same-company stakeholder
  add_mail(5, 500, "x@y.org");
  tag(5, 12);
  add_mail(6, 600, "ann.old@acme.com");  // the secondary address is not the person's address

  EXPECT_EQ(mails(ChatScope{.scope_kind = ChatScopeKind::Person, .person_id = 100}), (Ids{"4", "3", "2", "1"}));
}

TEST_F(ChatScopeTest, ScopesStopAtFourHundredNewestMails) {
  for (int i = 1; i <= 401; ++i) add_mail(i, 1000 + i);
  const auto ids = mails(scope(ChatScopeKind::Workspace));
  ASSERT_EQ(ids.size(), 400u);
  EXPECT_EQ(ids.front(), "401");
  EXPECT_EQ(ids.back(), "2");
}

TEST_F(ChatScopeTest, AllProjectsGivesEveryLiveProjectItsQuotaFirst) {
  add_project(1, "Busy");
  add_project(2, "Small");
  add_project(3, "Tiny");
  add_project(4, "Old", std::nullopt, "Archived");
  // Busy: ids 1..100 at times 1000..1099; Small: 101..110; Tiny: 111..115, spread over the same period.
  for (int i = 1; i <= 100; ++i) add_mail(i, 1000 + i), tag(i, 1);
  for (int i = 101; i <= 110; ++i) add_mail(i, 1000 + (i - 100) * 9), tag(i, 2);
  for (int i = 111; i <= 115; ++i) add_mail(i, 1000 + (i - 110) * 17), tag(i, 3);
  add_mail(200, 5000);  // only an archived project
  tag(200, 4);

  auto by_time_desc = [this](Ids ids) {
    std::sort(ids.begin(), ids.end(), [this](const std::string& a, const std::string& b) {
      const auto ta = *scalar<std::int64_t>("SELECT effective_ts FROM emails WHERE id = ?", a);
      const auto tb = *scalar<std::int64_t>("SELECT effective_ts FROM emails WHERE id = ?", b);
      return ta != tb ? ta > tb : std::stoll(a) > std::stoll(b);
    });
    return ids;
  };
  Ids first;
  for (int i = 61; i <= 100; ++i) first.push_back(std::to_string(i));  // the 40 newest of Busy
  for (int i = 101; i <= 115; ++i) first.push_back(std::to_string(i));
  Ids rest;
  for (int i = 60; i >= 1; --i) rest.push_back(std::to_string(i));
  Ids expected = by_time_desc(first);
  expected.insert(expected.end(), rest.begin(), rest.end());

  EXPECT_EQ(mails(scope(ChatScopeKind::AllProjects)), expected);

  parvix::testing::ScopedEnv env;
  env.set("PARVIX_CHAT_ALL_PROJECTS_EMAIL_QUOTA", "0");
  Ids all;
  for (int i = 1; i <= 115; ++i) all.push_back(std::to_string(i));
  EXPECT_EQ(mails(scope(ChatScopeKind::AllProjects)), by_time_desc(all));
}

TEST_F(ChatScopeTest, Attachments) {
  add_mail(1, 100);
  add_mail(2, 200);
  add_mail(3, 300);
  add_attachment(11, 1, "a.pdf", std::nullopt, 50);
  add_attachment(12, 2, "b.pdf", std::nullopt, 70);
  add_attachment(13, 2, "c.pdf", std::nullopt, 60);
  add_attachment(14, 3, "d.pdf", std::nullopt, 90);  // mail 3 is not selected
  const Ids picked{"1", "2"};

  EXPECT_EQ(ids(ChatScope{.email_ids = picked, .include_attachments = true}).second, (Ids{"12", "13", "11"}));
  EXPECT_TRUE(ids(ChatScope{.email_ids = picked, .attachment_ids = Ids{"14"}}).second.empty());
  EXPECT_EQ(
      ids(ChatScope{.email_ids = picked, .attachment_ids = Ids{"14", "9", "14"}, .include_attachments = true}).second,
      (Ids{"14", "9"}));
  EXPECT_TRUE(ids(ChatScope{.scope_kind = ChatScopeKind::Transcript, .include_attachments = true}).second.empty());

  trace_statements();
  EXPECT_TRUE(ids(ChatScope{.email_ids = picked, .attachment_ids = Ids{}, .include_attachments = true}).second.empty());
  EXPECT_TRUE(statements().empty());
}

TEST_F(ChatScopeTest, AFailedAttachmentQueryDropsTheMailsToo) {
  add_mail(1, 100);
  exec("ALTER TABLE attachments RENAME TO attachments_gone");
  EXPECT_FALSE(resolve_scope_ids(store(), ChatScope{.email_ids = {"1"}, .include_attachments = true}));
}

}  // namespace
}  // namespace parvix::pipelines::chat::retrieval
