// The knowledge-graph context of a chat scope and the workspace overview, read
// from a seeded store.
#include <gtest/gtest.h>

#include "chat_retrieval_fixture.hpp"
#include "parvix/pipelines/chat_retrieval_workspace.hpp"
#include "parvix/testing/log_capture.hpp"

namespace parvix::pipelines::test {
namespace {

namespace types = chat::retrieval::types;
using chat::retrieval::SignalLedgerRow;
using chat::retrieval::StructuredContextReaders;
using types::ChatScope;
using types::ChatScopeKind;

// Readers standing in for the planner's: ledger rows become "state:type" lines
// and project ids become bare contexts, both recorded.
class RecordingReaders final : public StructuredContextReaders {
 public:
  mutable std::vector<SignalLedgerRow> ledger_rows;
  mutable std::vector<std::int64_t> project_ids;
  store::StoreResult<std::vector<types::ProjectContext>> fetch_projects_context_by_ids(
      const store::ValidatedStore&, const std::vector<std::int64_t>& ids) const override {
    project_ids = ids;
    std::vector<types::ProjectContext> out;
    for (auto id : ids) {
      types::ProjectContext p;
      p.name = "P" + std::to_string(id);
      out.push_back(p);
    }
    return out;
  }
  store::StoreResult<std::vector<std::string>> fetch_signal_ledger_lines(
      const std::vector<SignalLedgerRow>& rows) const override {
    ledger_rows = rows;
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.state + ":" + r.canonical_type);
    return out;
  }
};

class ChatWorkspaceTest : public ChatRetrievalStoreTest {
 protected:
  void ledger(std::int64_t project, std::string type, std::string state) {
    exec("INSERT INTO signal_ledger (project_id, canonical_type, profile, polarity, state, first_seen_at, "
         "last_changed_at, created_at, updated_at) VALUES (?, ?, 'sales', 'qualification', ?, 0, 0, 0, 0)",
         project, type, state);
  }
  void mails(int n) {
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
         "INSERT INTO emails (id, source_kind, source_message_id, direction, received_at, subject, created_at, "
         "updated_at) SELECT i, 'gmail', 'msg-' || i, 'incoming', i, 'S', i, i FROM n",
         n);
  }
  void summary(std::int64_t email, std::optional<std::int64_t> project, std::string text, std::int64_t at) {
    exec("INSERT INTO graph_b_summaries (email_id, project_id, summary, created_at, updated_at) VALUES (?, ?, ?, ?, ?)",
         email, project, text, at, at);
  }
  static ChatScope selection(std::vector<std::string> ids) {
    ChatScope s;
    s.scope_kind = ChatScopeKind::Selection;
    s.email_ids = std::move(ids);
    return s;
  }
};

TEST_F(ChatWorkspaceTest, ProjectWithOnlyLedgerRowsRendersJustTheLedger) {
  add_project(1, "Acme");
  ledger(1, "budget", "confirmed");
  ChatScope scope;
  scope.scope_kind = ChatScopeKind::Project;
  scope.project_id = 1;

  RecordingReaders readers;
  auto g = types::fetch_graph_context(store(), scope, readers);
  ASSERT_TRUE(g) << g.error().text();
  ASSERT_EQ(readers.ledger_rows.size(), 1u);
  EXPECT_EQ(readers.ledger_rows[0], (SignalLedgerRow{"budget", "qualification", "confirmed", std::nullopt}));
  EXPECT_EQ(g->render(), "SIGNAL LEDGER (current state of each deal signal):\n- confirmed:budget\n\n");

  // Until the ledger lines are built in, the project has no ledger lines.
  testing::LogCapture logs;
  auto without = types::fetch_graph_context(store(), scope);
  ASSERT_TRUE(without);
  EXPECT_TRUE(without->signal_ledger.empty());
  EXPECT_TRUE(logs.contains("not available in this build"));
}

TEST_F(ChatWorkspaceTest, ScopeWithoutMailsReadsTheProjectsNewestSummaries) {
  add_project(1, "Acme");
  add_project(2, "Other");
  mails(25);
  for (int i = 1; i <= 22; ++i) summary(i, 1, "s" + std::to_string(i), i);
  summary(23, 2, "other", 100);
  ChatScope scope;
  scope.scope_kind = ChatScopeKind::Project;
  scope.project_id = 1;
  auto g = types::fetch_graph_context(store(), scope);
  ASSERT_TRUE(g) << g.error().text();
  ASSERT_EQ(g->summaries.size(), 20u);
  EXPECT_EQ(g->summaries.front(), "s22");
  EXPECT_EQ(g->summaries.back(), "s3");
  EXPECT_TRUE(g->pending_actions.empty());
}

TEST_F(ChatWorkspaceTest, MailScopeReadsFirst400MailsActionsAndIssues) {
  mails(450);
  exec("INSERT INTO graph_b_summaries (email_id, summary, created_at, updated_at) "
       "SELECT id, 'sum ' || id, id, 0 FROM emails");
  std::vector<std::string> ids;
  for (int i = 1; i <= 450; ++i) ids.push_back(std::to_string(i));
  auto g = types::fetch_graph_context(store(), selection(ids));
  ASSERT_TRUE(g) << g.error().text();
  ASSERT_EQ(g->summaries.size(), 30u);
  EXPECT_EQ(g->summaries.front(), "sum 400");
  EXPECT_EQ(g->summaries.back(), "sum 371");

  exec("INSERT INTO graph_b_actions (email_id, action_text, owner, deadline, created_at) VALUES "
       "(1, 'Send deck', 'Ann', 'Friday', 3), (1, 'Call back', NULL, '', 2), (2, 'Sign', '', 'Monday', 1)");
  exec("INSERT INTO graph_b_actions (email_id, action_text, status, created_at) VALUES (1, 'Done already', 'done', 4)");
  exec("INSERT INTO graph_b_issues (email_id, issue_text, severity, status, created_at) VALUES "
       "(1, 'Legal review', NULL, NULL, 3), (2, 'Budget cut', 'high', 'open', 2), (1, 'Fixed', 'low', 'resolved', 4), "
       "(3, 'Outside', 'high', NULL, 5)");
  auto small = types::fetch_graph_context(store(), selection({"1", "2"}));
  ASSERT_TRUE(small) << small.error().text();
  EXPECT_EQ(small->pending_actions,
            (std::vector<std::string>{"Send deck (owner: Ann) [due: Friday]", "Call back", "Sign [due: Monday]"}));
  EXPECT_EQ(small->open_issues, (std::vector<std::string>{"Legal review", "[high] Budget cut"}));
  EXPECT_TRUE(small->signal_ledger.empty());
}

TEST_F(ChatWorkspaceTest, MailResolutionErrorEndsTheCall) {
  add_project(1, "Acme");
  exec("DROP TABLE email_project_tags");
  ChatScope scope;
  scope.scope_kind = ChatScopeKind::Project;
  scope.project_id = 1;
  EXPECT_FALSE(types::fetch_graph_context(store(), scope));
}

TEST_F(ChatWorkspaceTest, WorkspaceSummaryOfLiveProjects) {
  const std::int64_t now = clock_.unix_seconds();
  add_project(1, "Acme", std::nullopt, "active");
  add_project(2, "Beta", std::nullopt, "");
  add_project(3, "Old", std::nullopt, "Archived");
  mails(6);
  tag(1, 1), tag(2, 2), tag(3, 3), tag(4, 1);  // Acme's newest mail is 4, Beta's 2, Old's 3
  exec("INSERT INTO graph_b_issues (email_id, issue_text, severity, status, created_at) VALUES "
       "(1, 'low one', 'low', NULL, 9), (1, 'medium one', 'Medium', 'open', 1), (2, 'high old', 'HIGH', NULL, 1), "
       "(4, 'high new', 'high', 'open', 5), (2, 'closed', 'high', 'resolved', 9), (3, 'archived', 'high', NULL, 9)");
  exec("INSERT INTO commitments (subject_entity_type, subject_entity_id, action_text, due_at, status, created_at, "
       "updated_at) VALUES ('project', 1, 'late', ?, 'active', 0, 0), ('project', 2, 'later', ?, NULL, 0, 0), "
       "('project', 1, 'future', ?, 'active', 0, 0), ('project', 1, 'done', ?, 'done', 0, 0), "
       "('person', 1, 'person', ?, 'active', 0, 0), ('project', 3, 'archived', ?, 'active', 0, 0), "
       "('project', 1, 'undated', NULL, 'active', 0, 0)",
       now - 500, now - 100, now + 100, now - 900, now - 900, now - 900);
  exec("INSERT INTO decisions (id, subject_entity_type, subject_entity_id, decision_type, outcome, effective_from, "
       "evidence_json, created_at) VALUES (1, 'project', 1, 'pricing', 'approved', 10, '[]', 0), "
       "(2, 'project', 2, 'legal', 'signed', 20, '[]', 0), (3, 'project', 1, 'pricing', 'old', 5, '[]', 0)");
  exec("UPDATE decisions SET superseded_by_id = 1 WHERE id = 3");

  RecordingReaders readers;
  auto s = types::fetch_workspace_summary(store(), readers);
  EXPECT_EQ(s.active_projects, 2);
  EXPECT_EQ(readers.project_ids, (std::vector<std::int64_t>{1, 2}));
  ASSERT_EQ(s.recent_projects.size(), 2u);
  std::vector<std::string> issues;
  for (const auto& i : s.notable_issues) issues.push_back(i.issue_text);
  EXPECT_EQ(issues, (std::vector<std::string>{"high new", "high old", "medium one", "low one"}));
  EXPECT_EQ(s.notable_issues[0].project_name, "Acme");
  ASSERT_EQ(s.overdue_commitments.size(), 2u);
  EXPECT_EQ(s.overdue_commitments[0], (types::WorkspaceCommitment{now - 500, "Acme", "late"}));
  EXPECT_EQ(s.overdue_commitments[1].action_text, "later");
  ASSERT_EQ(s.recent_decisions.size(), 2u);
  EXPECT_EQ(s.recent_decisions[0], (types::WorkspaceDecision{"Beta", "legal", "signed", 20}));

  // Until the project contexts are built in, no recent projects; a failing part empties only itself.
  exec("DROP TABLE decisions");
  auto partial = types::fetch_workspace_summary(store());
  EXPECT_EQ(partial.active_projects, 2);
  EXPECT_TRUE(partial.recent_projects.empty());
  EXPECT_TRUE(partial.recent_decisions.empty());
  EXPECT_EQ(partial.notable_issues.size(), 4u);
  EXPECT_EQ(partial.overdue_commitments.size(), 2u);
}

TEST_F(ChatWorkspaceTest, EmptyWorkspaceSummaryRendersNothing) {
  auto s = types::fetch_workspace_summary(store());
  EXPECT_EQ(s, types::WorkspaceSummary{});
  types::StructuredContext ctx;
  ctx.workspace_summary = s;
  EXPECT_TRUE(ctx.is_empty());
  EXPECT_EQ(ctx.render(), "");
}

}  // namespace
}  // namespace parvix::pipelines::test
