// The relationship alert commands through the dispatcher on a real store: the
// exact severity rank, the default page, the unchecked create and dismissal.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "workspace_fixture.hpp"

namespace parvix::desktop::workspace_test {
namespace {

using nj = nlohmann::json;

class RelationshipAlertCommands : public WorkspaceFixture {
 protected:
  std::int64_t alert(std::string_view severity, std::int64_t created_at, std::int64_t person = 1) {
    exec("INSERT INTO relationship_alerts (person_id, alert_type, message, severity, created_at) "
         "VALUES (?, 'cooling', 'No reply in weeks', ?, ?)",
         person, severity, created_at);
    return *scalar<std::int64_t>("SELECT max(id) FROM relationship_alerts");
  }

  std::vector<std::string> listed_severities(nj args = nj::object()) {
    auto a = call("list_relationship_alerts", std::move(args));
    EXPECT_TRUE(a.ok) << a.text;
    std::vector<std::string> out;
    for (const auto& row : a.value()) out.push_back(row["severity"].get<std::string>() + "@" +
                                                    std::to_string(row["created_at"].get<std::int64_t>()));
    return out;
  }
};

TEST_F(RelationshipAlertCommands, ListsByExactSeverityRankThenNewest) {
  alert("low", 10);
  alert("critical", 1);
  alert("Critical", 50);
  alert("medium", 30);
  alert("high", 5);
  alert("high", 40);
  alert("", 60);
  EXPECT_EQ(listed_severities(), (std::vector<std::string>{"critical@1", "high@40", "high@5", "medium@30", "@60",
                                                           "Critical@50", "low@10"}));

  auto text = call("list_relationship_alerts", {{"limit", 1}}).text;
  EXPECT_EQ(text, R"([{"id":2,"person_id":1,"alert_type":"cooling","message":"No reply in weeks",)"
                  R"("severity":"critical","created_at":1,"dismissed_at":null}])");
}

TEST_F(RelationshipAlertCommands, LimitDefaultsToFiftyAndZeroAnswersNothing) {
  for (int i = 0; i < 55; ++i) alert("medium", i);
  EXPECT_EQ(call("list_relationship_alerts").value().size(), 50u);
  EXPECT_EQ(call("list_relationship_alerts", {{"limit", nullptr}}).value().size(), 50u);
  EXPECT_EQ(call("list_relationship_alerts", {{"limit", 3}}).value().size(), 3u);
  EXPECT_EQ(call("list_relationship_alerts", {{"limit", 0}}).text, "[]");
  for (auto bad : {nj(-1), nj(4294967296LL), nj(2.5), nj("5")})
    EXPECT_FALSE(call("list_relationship_alerts", {{"limit", bad}}).ok) << bad;
}

TEST_F(RelationshipAlertCommands, CreateStoresWhatIsSentWithMediumByDefault) {
  clock_.advance(std::chrono::seconds(7));
  auto a = call("create_relationship_alert", {{"personId", 4242}, {"alertType", "going_cold"}, {"message", "Ping"}});
  ASSERT_TRUE(a.ok) << a.text;
  auto id = a.value().get<std::int64_t>();
  EXPECT_EQ(scalar<std::string>("SELECT person_id || '|' || alert_type || '|' || message || '|' || severity || '|' "
                                "|| created_at || '|' || coalesce(dismissed_at, 'open') FROM relationship_alerts "
                                "WHERE id = ?",
                                id),
            "4242|going_cold|Ping|medium|" + std::to_string(now()) + "|open");

  auto b = call("create_relationship_alert",
                {{"personId", 1}, {"alertType", "x"}, {"message", "m"}, {"severity", ""}});
  ASSERT_TRUE(b.ok) << b.text;
  EXPECT_NE(b.value().get<std::int64_t>(), id);
  EXPECT_EQ(scalar<std::string>("SELECT severity FROM relationship_alerts WHERE id = ?", b.value().get<std::int64_t>()),
            "");
  auto c = call("create_relationship_alert",
                {{"personId", 1}, {"alertType", "x"}, {"message", "m"}, {"severity", nullptr}});
  EXPECT_EQ(scalar<std::string>("SELECT severity FROM relationship_alerts WHERE id = ?", c.value().get<std::int64_t>()),
            "medium");
  EXPECT_FALSE(call("create_relationship_alert", {{"personId", 1}, {"message", "m"}}).ok);
}

TEST_F(RelationshipAlertCommands, DismissHidesTheAlertAndUnknownIdsAreNoFailure) {
  auto kept = alert("high", 1);
  auto gone = alert("critical", 2);
  clock_.advance(std::chrono::seconds(30));
  auto a = call("dismiss_relationship_alert", {{"alertId", gone}});
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.text, "null");
  auto listed = call("list_relationship_alerts").value();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], kept);
  EXPECT_EQ(scalar<std::int64_t>("SELECT dismissed_at FROM relationship_alerts WHERE id = ?", gone), now());

  auto before = scalar<std::string>("SELECT group_concat(id || coalesce(dismissed_at, '-')) FROM relationship_alerts");
  auto unknown = call("dismiss_relationship_alert", {{"alertId", 999}});
  EXPECT_TRUE(unknown.ok);
  EXPECT_EQ(unknown.text, "null");
  EXPECT_EQ(scalar<std::string>("SELECT group_concat(id || coalesce(dismissed_at, '-')) FROM relationship_alerts"),
            before);
}

}  // namespace
}  // namespace parvix::desktop::workspace_test
