// Task ids, dismissal, deletion, calendaring and the task text heuristics.
#include <gtest/gtest.h>

#include "parvix/store/repo_canonical_mail.hpp"
#include "parvix/store/tasks.hpp"
#include "repo_test_support.hpp"

namespace parvix::store {
namespace {

using repo_test::must;
using repo_test::StoreFixture;
using namespace types::analytics;

TEST(TaskId, ParsesKindAndNumber) {
  EXPECT_EQ(must(parse_task_id("action:42")), (std::pair<std::string, std::int64_t>{"action", 42}));
  EXPECT_EQ(must(parse_task_id("action:+42")), (std::pair<std::string, std::int64_t>{"action", 42}));
  EXPECT_EQ(must(parse_task_id("issue:-7")), (std::pair<std::string, std::int64_t>{"issue", -7}));
  struct Case {
    std::string_view id;
    std::string_view message;
  } cases[] = {
      {"Action:42", "Unknown task kind: Action"},
      {"issue:", "Invalid task id number: "},
      {"issue:-", "Invalid task id number: -"},
      {"issue:+-5", "Invalid task id number: +-5"},
      {"issue:1:2", "Invalid task id number: 1:2"},
      {"issue: 1", "Invalid task id number:  1"},
      {"action:9223372036854775808", "Invalid task id number: 9223372036854775808"},
      {"42", "Invalid task id: 42"},
      {"foo:abc", "Invalid task id number: abc"},
  };
  for (const auto& c : cases) {
    auto r = parse_task_id(c.id);
    ASSERT_FALSE(r) << c.id;
    EXPECT_EQ(r.error().text(), c.message);
    EXPECT_EQ(r.error().kind, StoreErrorKind::Other);
  }
}

class Tasks : public StoreFixture {
 protected:
  std::int64_t mail(std::optional<std::string> subject) {
    CanonicalEmailUpsert m;
    m.source_kind = "graph";
    m.source_message_id = "m" + std::to_string(++n_);
    m.subject = std::move(subject);
    return must(upsert_canonical_email(store(), m));
  }
  std::int64_t action(std::int64_t mail_id, std::optional<std::string> deadline,
                      std::optional<std::string> friendly = std::nullopt) {
    exec("INSERT INTO graph_b_actions (email_id, action_text, deadline, friendly_description, created_at) "
         "VALUES (?, 'send deck', ?, ?, 1)",
         mail_id, deadline, friendly);
    return *scalar<std::int64_t>("SELECT MAX(id) FROM graph_b_actions");
  }
  int n_ = 0;
};

TEST_F(Tasks, DismissThenDeleteOnlyDismissed) {
  auto a = action(mail("s"), std::nullopt);
  auto id = "action:" + std::to_string(a);
  must(delete_task(store(), id));
  EXPECT_EQ(count("SELECT COUNT(*) FROM graph_b_actions"), 1);
  must(dismiss_task(store(), id));
  EXPECT_EQ(scalar<std::string>("SELECT status FROM graph_b_actions"), "dismissed");
  must(delete_task(store(), id));
  EXPECT_EQ(count("SELECT COUNT(*) FROM graph_b_actions"), 0);
  must(dismiss_task(store(), "issue:12345"));  // no row: nothing changes, no error
  EXPECT_FALSE(dismiss_task(store(), "Issue:1"));
}

TEST_F(Tasks, CalendaringIsIdempotentAndPlacesDeadlines) {
  auto dated = action(mail("Renewal"), "2025-03-14", "Send the deck");
  auto id = "action:" + std::to_string(dated);
  auto first = must(add_task_to_calendar(store(), id));
  auto second = must(add_task_to_calendar(store(), id));
  EXPECT_EQ(first, second);
  EXPECT_EQ(count("SELECT COUNT(*) FROM events"), 1);
  EXPECT_EQ(scalar<std::int64_t>("SELECT start_time FROM events"), 1'741'942'800);  // 2025-03-14 09:00 UTC
  EXPECT_EQ(scalar<std::int64_t>("SELECT end_time FROM events"), 1'741'946'400);
  EXPECT_EQ(scalar<std::string>("SELECT normalized_title FROM events"), "Send the deck (from: Renewal)");
  EXPECT_EQ(scalar<std::string>("SELECT calendar_uid FROM events"), "task-action-" + std::to_string(dated));
  EXPECT_EQ(scalar<std::string>("SELECT attendees_json FROM events"), "[]");
  EXPECT_EQ(scalar<std::string>("SELECT status FROM graph_b_actions WHERE id = ?", dated), "calendared");

  auto now = clock_.unix_seconds();
  auto worded = action(mail(std::nullopt), "March 14th");
  auto ev = must(add_task_to_calendar(store(), "action:" + std::to_string(worded)));
  EXPECT_EQ(scalar<std::int64_t>("SELECT start_time FROM events WHERE id = ?", ev), now + 86'400);
  EXPECT_EQ(scalar<std::string>("SELECT normalized_title FROM events WHERE id = ?", ev), "send deck");

  exec("INSERT INTO graph_b_issues (email_id, issue_text, status, created_at) VALUES (?, 'blocker', 'open', 1)",
       mail(""));
  auto issue = *scalar<std::int64_t>("SELECT MAX(id) FROM graph_b_issues");
  ev = must(add_task_to_calendar(store(), "issue:" + std::to_string(issue)));
  EXPECT_EQ(scalar<std::int64_t>("SELECT start_time FROM events WHERE id = ?", ev), now + 86'400);
  EXPECT_EQ(scalar<std::string>("SELECT normalized_title FROM events WHERE id = ?", ev), "blocker (from: )");

  auto missing = add_task_to_calendar(store(), "issue:999");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "Issue 999 not found");
}

TEST(TaskNoise, HidesAutomatedAndBulkMail) {
  auto task = [](std::string title, std::optional<std::string> sender, std::optional<std::string> friendly = {}) {
    TaskRow t;
    t.title = std::move(title);
    t.sender_email = std::move(sender);
    t.friendly_description = std::move(friendly);
    return t;
  };
  EXPECT_TRUE(should_hide_task(task("Review contract", "No-Reply+alerts@acme.com")));
  EXPECT_TRUE(should_hide_task(task("Review contract", "news@em.mailchimp.com")));
  EXPECT_FALSE(should_hide_task(task("Review contract", "news@notmailchimp.com")));
  EXPECT_TRUE(should_hide_task(task("Invitation: kickoff", "bob@acme.com")));
  EXPECT_TRUE(should_hide_task(task("Review", "bob@acme.com", "click unsubscribe")));
  EXPECT_FALSE(should_hide_task(task("", "noreply@acme.com")));
  EXPECT_FALSE(should_hide_task(task("Review contract", std::nullopt)));
  EXPECT_FALSE(should_hide_task(task("Review contract", "bob@acme.com")));
}

TEST(ActionMatching, NormalizesKeywordsAndCompletion) {
  EXPECT_EQ(normalize_action_match_text("Send the Q3 deck -- ASAP!"), "send the q3 deck asap");
  EXPECT_EQ(normalize_action_match_text(" - - "), "");
  EXPECT_EQ(action_text_keywords("Please review the contract draft with legal"),
            (std::vector<std::string>{"contract", "draft", "legal"}));
  EXPECT_TRUE(action_text_matches_email("Send contract", "we will send the contract today"));
  EXPECT_FALSE(action_text_matches_email("Send contract", "the contract is attached"));
  EXPECT_TRUE(action_text_matches_email("Invoice", "your invoice is here"));
  EXPECT_FALSE(action_text_matches_email("Invoice", "your invoices are here"));
  auto later = normalize_action_match_text("The contract is done but the invoice is not done");
  EXPECT_FALSE(action_marked_completed_by_text("Send contract", std::nullopt, later));
  EXPECT_TRUE(action_marked_completed_by_text("Action Send contract", std::nullopt,
                                              normalize_action_match_text("We did send the contract, done.")));
}

}  // namespace
}  // namespace parvix::store
