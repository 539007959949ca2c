// The conflict flag, pending CRM sync action and ghost draft commands through
// the dispatcher on a real store: the exact severity rank and project filter,
// the pending-only list and its decisions, the newest open draft of a mail,
// and unknown ids answering null without a change.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "workspace_fixture.hpp"

namespace parvix::desktop::workspace_test {
namespace {

using nj = nlohmann::json;

class ReviewQueueCommands : public WorkspaceFixture {
 protected:
  std::int64_t flag(std::string_view severity, std::int64_t created_at, std::optional<std::int64_t> project) {
    exec("INSERT INTO conflict_flags (email_id, conflicting_email_id, conflict_type, description, severity, "
         "project_id, created_at) VALUES (1, NULL, 'date', 'Closing dates differ', ?, ?, ?)",
         severity, project, created_at);
    return *scalar<std::int64_t>("SELECT max(id) FROM conflict_flags");
  }
  std::int64_t sync_action(std::int64_t created_at, std::string_view status = "pending") {
    exec("INSERT INTO pending_sync_actions (entity_type, entity_id, target_system, target_field, suggested_value, "
         "status, created_at) VALUES ('deal', 7, 'hubspot', 'dealstage', 'closedwon', ?, ?)",
         status, created_at);
    return *scalar<std::int64_t>("SELECT max(id) FROM pending_sync_actions");
  }
  std::int64_t draft(std::int64_t email_id, std::int64_t generated_at, std::optional<std::int64_t> used_at = {}) {
    exec("INSERT INTO ghost_drafts (email_id, project_id, draft_text, model_id, generated_at, used_at) "
         "VALUES (?, NULL, 'Thanks, will do.', 'local-model', ?, ?)",
         email_id, generated_at, used_at);
    return *scalar<std::int64_t>("SELECT max(id) FROM ghost_drafts");
  }
  static std::vector<std::int64_t> ids(const Answer& a) {
    EXPECT_TRUE(a.ok) << a.text;
    std::vector<std::int64_t> out;
    if (a.ok)
      for (const auto& row : a.value()) out.push_back(row["id"].get<std::int64_t>());
    return out;
  }
  using Ids = std::vector<std::int64_t>;
};

TEST_F(ReviewQueueCommands, ConflictFlagsByExactRankWithTheProjectFilter) {
  EXPECT_EQ(call("list_conflict_flags").text, "[]");
  auto p = project("Acme");
  auto other = project("Other");
  auto upper = flag("Critical", 900, p);
  auto high = flag("high", 1000, std::nullopt);
  auto critical = flag("critical", 1, p);
  auto medium = flag("medium", 500, other);
  auto low = flag("low", 950, p);
  EXPECT_EQ(ids(call("list_conflict_flags")), (Ids{critical, high, medium, low, upper}));
  EXPECT_EQ(ids(call("list_conflict_flags", {{"projectId", p}})), (Ids{critical, low, upper}));
  EXPECT_EQ(ids(call("list_conflict_flags", {{"projectId", nullptr}, {"limit", 2}})), (Ids{critical, high}));
  EXPECT_EQ(call("list_conflict_flags", {{"limit", 0}}).text, "[]");
  for (nj bad : {nj{{"limit", -1}}, nj{{"limit", 4294967296LL}}, nj{{"projectId", 1.5}}})
    EXPECT_FALSE(call("list_conflict_flags", bad).ok) << bad;

  auto text = call("list_conflict_flags", {{"limit", 1}}).text;
  EXPECT_EQ(text, R"([{"id":)" + std::to_string(critical) +
                      R"(,"email_id":1,"conflicting_email_id":null,"conflict_type":"date",)"
                      R"("description":"Closing dates differ","severity":"critical","project_id":)" +
                      std::to_string(p) + R"(,"created_at":1,"resolved_at":null}])");
}

TEST_F(ReviewQueueCommands, ConflictLimitDefaultsToFiftyAndResolveHidesTheFlag) {
  for (int i = 0; i < 52; ++i) flag("medium", i, std::nullopt);
  EXPECT_EQ(call("list_conflict_flags").value().size(), 50u);
  auto top = ids(call("list_conflict_flags", {{"limit", 1}}))[0];
  clock_.advance(std::chrono::seconds(3));
  auto a = call("resolve_conflict", {{"conflictId", top}});
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.text, "null");
  EXPECT_EQ(scalar<std::int64_t>("SELECT resolved_at FROM conflict_flags WHERE id = ?", top), now());
  EXPECT_NE(ids(call("list_conflict_flags", {{"limit", 1}}))[0], top);
  EXPECT_EQ(call("list_conflict_flags", {{"limit", 100}}).value().size(), 51u);

  auto unknown = call("resolve_conflict", {{"conflictId", 100000}});
  EXPECT_EQ(unknown.text, "null");
  EXPECT_EQ(count("SELECT COUNT(*) FROM conflict_flags WHERE resolved_at IS NOT NULL"), 1);
}

TEST_F(ReviewQueueCommands, SyncActionsListOnlyPendingNewestFirst) {
  EXPECT_EQ(call("list_pending_sync_actions").text, "[]");
  for (int i = 0; i < 53; ++i) sync_action(100 + i);
  auto approved = sync_action(5000, "approved");
  auto dismissed = sync_action(6000, "dismissed");
  auto listed = ids(call("list_pending_sync_actions"));
  ASSERT_EQ(listed.size(), 50u);
  EXPECT_EQ(scalar<std::int64_t>("SELECT created_at FROM pending_sync_actions WHERE id = ?", listed.front()), 152);
  EXPECT_EQ(scalar<std::int64_t>("SELECT created_at FROM pending_sync_actions WHERE id = ?", listed.back()), 103);
  EXPECT_EQ(call("list_pending_sync_actions", {{"limit", 0}}).text, "[]");
  for (nj bad : {nj(-1), nj(0.5), nj(4294967296LL)})
    EXPECT_FALSE(call("list_pending_sync_actions", {{"limit", bad}}).ok) << bad;
  auto row = call("list_pending_sync_actions", {{"limit", 1}}).value()[0];
  EXPECT_EQ(row.dump(), R"({"id":)" + std::to_string(listed.front()) +
                            R"(,"entity_type":"deal","entity_id":7,"target_system":"hubspot",)"
                            R"("target_field":"dealstage","suggested_value":"closedwon","status":"pending",)"
                            R"("created_at":152,"actioned_at":null})");
  auto all = ids(call("list_pending_sync_actions", {{"limit", 1000}}));
  EXPECT_EQ(all.size(), 53u);
  EXPECT_EQ(std::count(all.begin(), all.end(), approved) + std::count(all.begin(), all.end(), dismissed), 0);
}

TEST_F(ReviewQueueCommands, SyncActionDecisionsChangeOnlyTheRow) {
  auto a = sync_action(10);
  auto b = sync_action(20);
  clock_.advance(std::chrono::seconds(4));
  ASSERT_EQ(call("dismiss_sync_action", {{"actionId", a}}).text, "null");
  EXPECT_EQ(scalar<std::string>("SELECT status || '@' || actioned_at FROM pending_sync_actions WHERE id = ?", a),
            "dismissed@" + std::to_string(now()));
  clock_.advance(std::chrono::seconds(60));
  ASSERT_EQ(call("approve_sync_action", {{"actionId", a}}).text, "null");
  EXPECT_EQ(scalar<std::string>("SELECT status || '@' || actioned_at FROM pending_sync_actions WHERE id = ?", a),
            "approved@" + std::to_string(now()));
  EXPECT_EQ(ids(call("list_pending_sync_actions")), (Ids{b}));

  auto before = scalar<std::string>(
      "SELECT group_concat(id || status || coalesce(actioned_at, '-')) FROM pending_sync_actions");
  EXPECT_EQ(call("approve_sync_action", {{"actionId", 4040}}).text, "null");
  EXPECT_EQ(call("dismiss_sync_action", {{"actionId", 4040}}).text, "null");
  EXPECT_EQ(scalar<std::string>(
                "SELECT group_concat(id || status || coalesce(actioned_at, '-')) FROM pending_sync_actions"),
            before);
}

TEST_F(ReviewQueueCommands, GhostDraftIsTheNewestUnusedOfTheMail) {
  EXPECT_EQ(call("get_ghost_draft", {{"emailId", 1}}).text, "null");
  auto older = draft(1, 100);
  auto newest = draft(1, 300);
  draft(1, 500, 501);  // already used
  draft(2, 900);       // another mail
  auto a = call("get_ghost_draft", {{"emailId", 1}});
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.text, R"({"id":)" + std::to_string(newest) +
                        R"(,"email_id":1,"project_id":null,"draft_text":"Thanks, will do.",)"
                        R"("model_id":"local-model","generated_at":300,"used_at":null})");

  clock_.advance(std::chrono::seconds(9));
  ASSERT_EQ(call("mark_ghost_draft_used", {{"draftId", newest}}).text, "null");
  EXPECT_EQ(scalar<std::int64_t>("SELECT used_at FROM ghost_drafts WHERE id = ?", newest), now());
  EXPECT_EQ(call("get_ghost_draft", {{"emailId", 1}}).value()["id"], older);
  ASSERT_EQ(call("mark_ghost_draft_used", {{"draftId", older}}).text, "null");
  EXPECT_EQ(call("get_ghost_draft", {{"emailId", 1}}).text, "null");

  auto before = scalar<std::string>("SELECT group_concat(id || coalesce(used_at, '-')) FROM ghost_drafts");
  EXPECT_EQ(call("mark_ghost_draft_used", {{"draftId", 777}}).text, "null");
  EXPECT_EQ(scalar<std::string>("SELECT group_concat(id || coalesce(used_at, '-')) FROM ghost_drafts"), before);
  EXPECT_FALSE(call("get_ghost_draft").ok);
}

}  // namespace
}  // namespace parvix::desktop::workspace_test
