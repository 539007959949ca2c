// The assignment policy commands through the dispatcher on a real store: the
// twelve keys always written, numbers read back as floats, the strict reader
// of the stored text and of the argument, and the save replacing everything.
#include <string>

#include <gtest/gtest.h>

#include "parvix/store/repo_settings.hpp"
#include "workspace_fixture.hpp"

namespace parvix::desktop::workspace_test {
namespace {

using nj = nlohmann::json;

constexpr std::string_view kAllNull =
    R"({"confidence_threshold":null,"margin_threshold":null,"immediate_window_hours":null,)"
    R"("today_window_hours":null,"this_week_window_hours":null,"deadline_padding_hours":null,)"
    R"("green_occupancy_threshold":null,"red_occupancy_threshold":null,"max_candidates":null,)"
    R"("calendar_stale_hours":null,"enable_time_entry_signals":null,"time_entry_weight":null})";

class AssignmentPolicyCommands : public WorkspaceFixture {
 protected:
  std::optional<std::string> stored() {
    return scalar<std::string>("SELECT value FROM settings WHERE key = 'assignment_policy'");
  }
  void store_text(std::string_view text) {
    exec("INSERT INTO settings (key, value) VALUES ('assignment_policy', ?) "
         "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
         text);
  }
  Answer save(nj config) { return call("save_assignment_policy", {{"config", std::move(config)}}); }
};

TEST_F(AssignmentPolicyCommands, NoStoredPolicyAnswersTwelveNulls) {
  auto a = call("get_assignment_policy");
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.text, kAllNull);
  EXPECT_FALSE(stored());  // reading never writes

  ASSERT_TRUE(save(nj::object()).ok);
  EXPECT_EQ(stored(), kAllNull);
  EXPECT_EQ(call("get_assignment_policy").text, kAllNull);
}

TEST_F(AssignmentPolicyCommands, SaveWritesEveryKeyAndNumbersComeBackAsFloats) {
  auto a = save({{"confidence_threshold", 1}, {"max_candidates", 5}, {"x", 1}});
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.text, "null");
  auto got = call("get_assignment_policy");
  ASSERT_TRUE(got.ok) << got.text;
  EXPECT_EQ(got.text,
            R"({"confidence_threshold":1.0,"margin_threshold":null,"immediate_window_hours":null,)"
            R"("today_window_hours":null,"this_week_window_hours":null,"deadline_padding_hours":null,)"
            R"("green_occupancy_threshold":null,"red_occupancy_threshold":null,"max_candidates":5,)"
            R"("calendar_stale_hours":null,"enable_time_entry_signals":null,"time_entry_weight":null})");
  EXPECT_EQ(stored()->find("\"x\""), std::string::npos);

  nj full = {{"confidence_threshold", 0.7},       {"margin_threshold", 0.15},
             {"immediate_window_hours", 2},       {"today_window_hours", -8},
             {"this_week_window_hours", 120},     {"deadline_padding_hours", 0},
             {"green_occupancy_threshold", 0.5},  {"red_occupancy_threshold", 0.9},
             {"max_candidates", 18446744073709551615ULL}, {"calendar_stale_hours", 24},
             {"enable_time_entry_signals", true}, {"time_entry_weight", 2}};
  ASSERT_TRUE(save(full).ok);
  auto back = call("get_assignment_policy").value();
  EXPECT_EQ(back["max_candidates"].get<std::uint64_t>(), 18446744073709551615ULL);
  EXPECT_EQ(back["today_window_hours"], -8);
  EXPECT_EQ(back["enable_time_entry_signals"], true);
  EXPECT_TRUE(back["time_entry_weight"].is_number_float());

  // A save replaces the whole record: what is left out becomes unset.
  ASSERT_TRUE(save({{"confidence_threshold", 0.7}}).ok);
  back = call("get_assignment_policy").value();
  EXPECT_TRUE(back["margin_threshold"].is_null());
  EXPECT_TRUE(back["max_candidates"].is_null());
  EXPECT_EQ(back["confidence_threshold"], 0.7);
}

TEST_F(AssignmentPolicyCommands, UnreadableArgumentsAreRefusedAndTheStoredPolicyStays) {
  ASSERT_TRUE(save({{"margin_threshold", 0.25}}).ok);
  const auto before = stored();
  const nj bad[] = {
      {{"today_window_hours", 2.5}},   {{"max_candidates", -1}},
      {{"max_candidates", 1.0}},       {{"enable_time_entry_signals", 1}},
      {{"confidence_threshold", "1"}}, {{"calendar_stale_hours", 9223372036854775808ULL}},
      nj::array(),                     nj("{}"),
  };
  for (const auto& config : bad) {
    auto a = save(config);
    EXPECT_FALSE(a.ok) << config;
    EXPECT_EQ(stored(), before) << config;
  }
  EXPECT_FALSE(call("save_assignment_policy").ok);
  EXPECT_TRUE(save({{"today_window_hours", nullptr}}).ok);  // null is unset
}

TEST_F(AssignmentPolicyCommands, UnreadableStoredTextAnswersTheReadersError) {
  struct Case {
    const char* text;
    const char* contains;
  };
  const Case cases[] = {
      {"{", "line 1, column 2"},
      {R"({"max_candidates":-3})", "`-3`, expected u64"},
      {R"({"today_window_hours":1.5})", "`1.5`, expected i64"},
      {"[]", ""},
  };
  for (const auto& c : cases) {
    store_text(c.text);
    auto a = call("get_assignment_policy");
    ASSERT_FALSE(a.ok) << c.text;
    EXPECT_TRUE(a.error().starts_with("Failed to parse assignment policy: ")) << a.error();
    EXPECT_NE(a.error().find(c.contains), std::string::npos) << a.error();
    EXPECT_EQ(stored(), c.text);
  }
  // Unknown keys and nulls in a stored text are fine.
  store_text(R"({"max_candidates":null,"other":[1,2],"margin_threshold":3})");
  EXPECT_EQ(call("get_assignment_policy").value()["margin_threshold"], 3.0);
}

}  // namespace
}  // namespace parvix::desktop::workspace_test
