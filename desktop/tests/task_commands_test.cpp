// The task commands through the dispatcher on a real store: the open and
// dismissed lists with their owner, noise, age and project filters and their
// merge order; task ids; dismissal, deletion and the bulk forms.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "workspace_fixture.hpp"

namespace parvix::desktop::workspace_test {
namespace {

using nj = nlohmann::json;

class TaskCommands : public WorkspaceFixture {
 protected:
  std::vector<std::string> ids(const Answer& a) {
    EXPECT_TRUE(a.ok) << a.text;
    std::vector<std::string> out;
    if (a.ok)
      for (const auto& t : a.value()) out.push_back(t["id"]);
    return out;
  }
  std::vector<std::string> open_tasks(nj args = nj::object()) { return ids(call("list_tasks", std::move(args))); }
  std::string status_of(std::int64_t action_id) {
    return scalar<std::string>("SELECT status FROM graph_b_actions WHERE id = ?", action_id).value_or("(gone)");
  }
  std::int64_t recent() { return now() - 60; }
};

TEST_F(TaskCommands, OwnersAtAnotherDomainAreNotTheUsers) {
  // The user's primary address is the most frequent sender of outgoing mail.
  email("out-1", "outgoing", "me@acme.com");
  email("out-2", "outgoing", "me@acme.com");
  email("out-3", "outgoing", "other@elsewhere.com");
  auto m = email("in-1", "incoming", "client@buyer.com");
  struct Case {
    std::optional<std::string> owner;
    bool listed;
  };
  const Case cases[] = {
      {"bob@other.com", false},
      {"x@notacme.com", false},          // the domain only as the end of another one
      {"sam@acme.com.evil.org", false},  // … or as the start of another one
      {"ann@acme-corp.com", false},
      {"sam@acme.com", true},
      {"Sam <SAM@ACME.COM>", true},
      {"me@acme.com, bob@other.com", true},
      {"bob@other.com; sam@acme.com", true},
      {"Sam", true},
      {std::nullopt, true},
  };
  std::set<std::string> expected;
  for (const auto& c : cases) {
    auto id = action(m, "Follow up " + c.owner.value_or("nobody"), c.owner, recent());
    if (c.listed) expected.insert("action:" + std::to_string(id));
  }
  auto listed = open_tasks();
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), expected);
}

TEST_F(TaskCommands, WithoutOutgoingMailNoOwnerIsDropped) {
  auto m = email("in-1", "incoming", "client@buyer.com");
  action(m, "Send the deck", "bob@other.com", recent());
  EXPECT_EQ(open_tasks().size(), 1u);
}

TEST_F(TaskCommands, OpenListMergesNewestFirstAndHidesNoiseAndOldTasks) {
  auto m = email("in-1", "incoming", "client@buyer.com");
  auto bulk = email("in-2", "incoming", "noreply@buyer.com");
  auto t = recent();
  auto a_same = action(m, "Send the deck", std::nullopt, t - 10);
  auto i_same = issue(m, "Budget risk", t - 10);
  auto i_new = issue(m, "Legal review", t);
  auto a_calendared = action(m, "Book the demo", std::nullopt, t - 20, "calendared");
  action(bulk, "Confirm your subscription", std::nullopt, t);        // automated sender
  action(m, "Older than a month", std::nullopt, now() - 2'592'000);  // at the cut-off
  action(m, "Done already", std::nullopt, t, "completed");
  issue(m, "Settled", t, "resolved");
  action(m, "Set aside", std::nullopt, t, "dismissed");

  auto a = call("list_tasks");
  EXPECT_EQ(ids(a), (std::vector<std::string>{"issue:" + std::to_string(i_new), "action:" + std::to_string(a_same),
                                              "issue:" + std::to_string(i_same),
                                              "action:" + std::to_string(a_calendared)}));
  // One golden element for the key order and the per-kind nulls.
  auto v = nlohmann::ordered_json::parse(a.text);
  EXPECT_EQ(v[1].dump(), R"({"id":"action:)" + std::to_string(a_same) + R"(","email_id":)" + std::to_string(m) +
                             R"(,"email_subject":"Subject in-1","task_type":"action","title":"Send the deck",)"
                             R"("description":null,"friendly_description":null,"owner":null,"deadline":null,)"
                             R"("severity":null,"status":"pending","confidence":null,"created_at":)" +
                             std::to_string(t - 10) + "}");
  EXPECT_EQ(v[2]["severity"], "high");
  EXPECT_TRUE(v[2]["owner"].is_null());

  // Only the exact word selects the dismissed list.
  for (const char* filter : {"Archived", "ARCHIVED", "archived ", ""})
    EXPECT_EQ(open_tasks({{"filter", filter}}).size(), 4u) << filter;
}

TEST_F(TaskCommands, DismissedListHasNoAgeLimitAndNoFilters) {
  email("out-1", "outgoing", "me@acme.com");
  auto m = email("in-1", "incoming", "client@buyer.com");
  auto bulk = email("in-2", "incoming", "newsletter@buyer.com");
  auto old = action(m, "Ancient", "bob@other.com", 1'000, "dismissed");
  auto noisy = action(bulk, "Unsubscribe", std::nullopt, recent(), "dismissed");
  auto i = issue(m, "Old issue", 2'000, "dismissed");
  action(m, "Still open", std::nullopt, recent());
  EXPECT_EQ(open_tasks({{"filter", "archived"}}),
            (std::vector<std::string>{"action:" + std::to_string(noisy), "issue:" + std::to_string(i),
                                      "action:" + std::to_string(old)}));
}

TEST_F(TaskCommands, TasksOfAMailWithSeveralProjectsAreListedOnce) {
  auto acme = project("Acme");
  auto beta = project("Beta");
  auto other = project("Other");
  auto shared = email("in-1", "incoming", "client@buyer.com");
  auto lone = email("in-2", "incoming", "client@buyer.com");
  tag(shared, acme);
  tag(shared, beta);
  tag(lone, other);
  auto a = action(shared, "Send the deck", std::nullopt, recent());
  auto i = issue(shared, "Budget risk", recent() - 1);
  auto untagged_mail = email("in-3", "incoming", "client@buyer.com");
  auto untagged = action(untagged_mail, "Untagged", std::nullopt, recent() - 2);
  action(lone, "Other project", std::nullopt, recent() - 3);

  auto all = open_tasks();
  EXPECT_EQ(all.size(), 4u);
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), all.size());
  EXPECT_NE(std::find(all.begin(), all.end(), "action:" + std::to_string(untagged)), all.end());

  auto expected = std::vector<std::string>{"action:" + std::to_string(a), "issue:" + std::to_string(i)};
  EXPECT_EQ(open_tasks({{"projectId", acme}}), expected);
  EXPECT_EQ(open_tasks({{"projectId", beta}}), expected);
  EXPECT_TRUE(open_tasks({{"projectId", 999}}).empty());
  EXPECT_TRUE(call("list_tasks", {{"projectId", 1.5}}).error().starts_with("invalid args `projectId`"));
}

TEST_F(TaskCommands, MalformedIdsAreRefusedBehindTheCommandsPrefix) {
  struct Case {
    const char* command;
    const char* id;
    const char* text;
  };
  const Case cases[] = {
      {"delete_task", "action:abc", "Failed to delete task: Invalid task id number: abc"},
      {"dismiss_task", "task:5", "Failed to dismiss task: Unknown task kind: task"},
      {"delete_task", "5", "Failed to delete task: Invalid task id: 5"},
      {"dismiss_task", "issue:", "Failed to dismiss task: Invalid task id number: "},
      {"dismiss_task", "action: 7", "Failed to dismiss task: Invalid task id number:  7"},
      {"dismiss_task", "action:1:2", "Failed to dismiss task: Invalid task id number: 1:2"},
      {"dismiss_task", "Action:1", "Failed to dismiss task: Unknown task kind: Action"},
      {"delete_task", "action:99999999999999999999", "Failed to delete task: Invalid task id number: 99999999999999999999"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.command, {{"taskId", c.id}}).error(), c.text) << c.id;
  // A signed number names the row; a row that does not exist changes nothing.
  auto m = email("in-1");
  auto id = action(m, "Seven", std::nullopt, recent());
  EXPECT_TRUE(call("dismiss_task", {{"taskId", "action:+" + std::to_string(id)}}).ok);
  EXPECT_EQ(status_of(id), "dismissed");
  EXPECT_EQ(call("dismiss_task", {{"taskId", "action:-7"}}).text, "null");
}

TEST_F(TaskCommands, OnlyDismissedTasksAreDeleted) {
  auto m = email("in-1");
  auto pending = action(m, "Send the deck", std::nullopt, recent());
  auto i = issue(m, "Budget risk", recent());
  auto a = call("delete_task", {{"taskId", "action:" + std::to_string(pending)}});
  EXPECT_EQ(a.text, "null");
  EXPECT_EQ(open_tasks().size(), 2u);

  ASSERT_TRUE(call("dismiss_task", {{"taskId", "issue:" + std::to_string(i)}}).ok);
  EXPECT_EQ(open_tasks({{"filter", "archived"}}), (std::vector<std::string>{"issue:" + std::to_string(i)}));
  ASSERT_TRUE(call("delete_task", {{"taskId", "issue:" + std::to_string(i)}}).ok);
  EXPECT_EQ(count("SELECT COUNT(*) FROM graph_b_issues"), 0);
}

TEST_F(TaskCommands, BulkFormsStopAtTheFirstFailure) {
  auto m = email("in-1");
  auto a1 = action(m, "One", std::nullopt, recent());
  auto a2 = action(m, "Two", std::nullopt, recent());
  auto a = call("bulk_dismiss_tasks",
                {{"taskIds", {"action:" + std::to_string(a1), "5", "action:" + std::to_string(a2)}}});
  EXPECT_EQ(a.error(), "Failed to bulk dismiss tasks: Invalid task id: 5");
  EXPECT_EQ(status_of(a1), "dismissed");
  EXPECT_EQ(status_of(a2), "pending");

  a = call("bulk_delete_tasks",
           {{"taskIds", {"action:" + std::to_string(a1), "note:1", "action:" + std::to_string(a2)}}});
  EXPECT_EQ(a.error(), "Failed to bulk delete tasks: Unknown task kind: note");
  EXPECT_EQ(status_of(a1), "(gone)");

  EXPECT_EQ(call("bulk_delete_tasks", {{"taskIds", nj::array()}}).text, "null");
  EXPECT_EQ(call("bulk_dismiss_tasks", {{"taskIds", {"action:" + std::to_string(a2)}}}).text, "null");
  EXPECT_EQ(status_of(a2), "dismissed");
  EXPECT_TRUE(call("bulk_dismiss_tasks", {{"taskIds", {1, 2}}}).error().starts_with("invalid args `taskIds`"));
}

}  // namespace
}  // namespace parvix::desktop::workspace_test
