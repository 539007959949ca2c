#include "parvix/pipelines/deal_read_prompt.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "parvix/pipelines/deal_read_prompt_texts.hpp"
#include "parvix/testing/scoped_env.hpp"

namespace parvix::pipelines::deal_read::prompt {
namespace {

constexpr std::int64_t kNow = 1700000000;  // 2023-11-14 22:13:20 UTC, a Tuesday

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    auto end = text.find('\n', start);
    out.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

TEST(DealReadPromptTexts, FixedTextsHaveTheirExactSizesAndShape) {
  EXPECT_EQ(texts::kPendingRule.size(), 2388u);
  EXPECT_TRUE(texts::kPendingRule.starts_with("\n\nPENDING IS NOT HURTING\n"));
  EXPECT_TRUE(texts::kPendingRule.ends_with("A deal can have no high entry."));
  EXPECT_EQ(texts::kDemoInstructions.size(), 1747u);
  EXPECT_TRUE(texts::kDemoInstructions.ends_with("}\n"));
  EXPECT_EQ(texts::kJsonInstruction.size(), 74u);
  EXPECT_EQ(texts::kDefaultMethod.size(), 3480u);
  EXPECT_TRUE(texts::kDefaultMethod.ends_with("The next sale starts there.\n"));
  for (auto text : {texts::kAnalystInstructions, texts::kPendingRule, texts::kDemoInstructions,
                    texts::kDefaultMethod, texts::kJsonInstruction})
    EXPECT_EQ(text.find('\r'), std::string_view::npos);
}

TEST(DealReadPromptTexts, AnalystInstructionsHoldTheirSectionsAndTheSchemaKeyByKey) {
  const auto lines = lines_of(texts::kAnalystInstructions);
  ASSERT_EQ(lines.size(), 75u);
  EXPECT_FALSE(texts::kAnalystInstructions.ends_with("\n"));
  EXPECT_TRUE(lines[0].starts_with("You are the deal analyst inside Parvix,"));
  EXPECT_TRUE(lines[2].ends_with("and your previous read of the deal if there was one."));
  const std::pair<std::size_t, std::string_view> headings[] = {
      {5, "WHO READS YOUR ANSWER"}, {8, "WORK THE DEAL BEFORE YOU JUDGE IT"}, {18, "HOW TO JUDGE THE DEAL"},
      {31, "THE NEXT STEP"},        {39, "THE FORECAST"},                     {42, "EVIDENCE"},
      {45, "PEOPLE"},               {48, "ALERTS"},                           {51, "OUTPUT"}};
  for (const auto& [number, heading] : headings) {
    EXPECT_EQ(lines[number - 1], heading);
    EXPECT_EQ(lines[number - 2], "") << heading;
  }
  EXPECT_EQ(lines[32],
            "- \"Follow up with the customer\" is not a next step. \"Reply to Velisse's July 1 note with the two "
            "security answers she is waiting on, and propose a 20-minute call with Morlan before July 10\" is.");
  EXPECT_NE(lines[42].find("Software checks each quote against the record, and a quote it cannot find marks the "
                           "claim as unsupported."),
            std::string::npos);
  EXPECT_TRUE(lines[45].ends_with("use \"they\" unless the record itself shows otherwise."));

  // Lines 53 to 74: the braces around one line per key of the answer, in the reader's order.
  EXPECT_EQ(lines[51], "Return one JSON object with exactly these fields:");
  EXPECT_EQ(lines[52], "{");
  EXPECT_EQ(lines[73], "}");
  const std::string_view keys[] = {"headline",       "health",       "direction",       "win_probability",
                                   "stage_evidenced", "commercials", "approval_path",   "forecast",
                                   "crm_mismatches", "whats_helping", "whats_hurting",  "people",
                                   "commitments",    "open_questions", "next_step",     "follow_up_draft",
                                   "what_changed",   "alerts",       "confidence",      "confidence_reason"};
  for (std::size_t i = 0; i < std::size(keys); ++i) {
    const std::string& line = lines[53 + i];
    EXPECT_TRUE(line.starts_with("  \"" + std::string(keys[i]) + "\": ")) << line;
    EXPECT_EQ(line.ends_with(","), i + 1 < std::size(keys)) << line;
  }
  EXPECT_EQ(lines[56], "  \"win_probability\": 0-100,");
  EXPECT_NE(lines[61].find("{\"item\": \"E001\", \"quote\": \"\"}"), std::string::npos);
  EXPECT_TRUE(lines[68].ends_with("} or null,"));
  EXPECT_TRUE(lines[74].starts_with("Put the most decisive entries first in every list. Up to 8 helping, 12 hurting"));
}

TEST(DealReadPrompt, VersionAndPendingSwitch) {
  EXPECT_EQ(prompt_version(false), "analyst/2026-09-23.1");
  EXPECT_EQ(prompt_version(true), "analyst/2026-09-23.1+pending.1");

  struct Case {
    std::optional<std::string> value;
    bool on;
  };
  const Case cases[] = {{std::nullopt, true}, {" off ", false}, {"0", false}, {"false", false},
                        {"OFF", true},        {"no", true},     {"", true},   {"\xff", true}};
  for (const auto& c : cases) {
    testing::ScopedEnv env;
    if (c.value) env.set("PARVIX_DEAL_READ_PENDING_RULE", *c.value);
    else env.unset("PARVIX_DEAL_READ_PENDING_RULE");
    EXPECT_EQ(pending_rule_enabled(), c.on) << c.value.value_or("(unset)");
  }
}

TEST(DealReadPrompt, MethodLayersAddOnlyTheNonBlankLayersTrimmed) {
  DealFile record;
  const std::string layer1 = "\n\n=== SALES METHOD, LAYER 1: PARVIX'S DEFAULT ===\n" +
                             std::string(texts::kDefaultMethod.substr(0, texts::kDefaultMethod.size() - 1));
  EXPECT_EQ(method_layers({record, " \n", "\t", "", kNow, false}), layer1);
  EXPECT_EQ(method_layers({record, "\n  Our MEDDPICC notes \n", "", "", kNow, false}),
            layer1 +
                "\n\n=== SALES METHOD, LAYER 2: THIS TEAM'S OWN FRAMEWORK AND PLAYBOOK (overrides layer 1 where "
                "they differ) ===\nOur MEDDPICC notes");
  EXPECT_EQ(method_layers({record, "", " Call Dana first. ", "", kNow, false}),
            layer1 +
                "\n\n=== SALES METHOD, LAYER 3: THE REP'S INSTRUCTIONS FOR THIS DEAL (overrides layers 1 and 2) "
                "===\nCall Dana first.");
}

DealFile record_with_newest(std::optional<std::int64_t> at) {
  DealFile f;
  f.name = "Acme";
  Item mail;
  mail.id = "E001";
  mail.direction = "incoming";
  mail.body = "Hello";
  mail.at = at;
  f.items = {mail};
  return f;
}

TEST(DealReadPrompt, SystemTextIsInstructionsOptionalPendingSectionMethodAndRecord) {
  const DealFile f = record_with_newest(kNow - 3600);
  const ReadInput input{f, "Team playbook", "", "", kNow, false};
  const std::string tail =
      method_layers(input) + "\n\n=== THE DEAL RECORD ===\n" + f.render();

  const auto off = build_prompt_with(input, false);
  EXPECT_EQ(off.system, std::string(texts::kAnalystInstructions) + tail);
  EXPECT_EQ(off.system.find("PENDING IS NOT HURTING"), std::string::npos);

  const auto on = build_prompt_with(input, true);
  EXPECT_EQ(on.system, std::string(texts::kAnalystInstructions) + std::string(texts::kPendingRule) + tail);
}

TEST(DealReadPrompt, UserTextFollowsTheClockTheRuleAndTheTrigger) {
  const std::string crm = "CRM: no record linked.\n\n";
  const std::string scheduled = "What just happened: nothing new. This is a scheduled full read.\n\n";
  const std::string first = "This is your first read of this deal.\n";
  const std::string end = "\nReturn the JSON object now.";
  const std::string today = "Today is 2023-11-14 (Tuesday).\n";
  const std::string time = "The time now is 22:13 UTC.\n";

  struct Case {
    const char* name;
    std::optional<std::optional<std::int64_t>> newest;  // outer none: no items
    bool pending;
    std::string expected;
  };
  const Case cases[] = {
      {"71 hours, rule on", kNow - 71 * 3600, true,
       today + time + "The newest item in the record is from 2023-11-11 at 23:13 UTC, 71 hours ago.\n" + crm +
           scheduled + first + end},
      {"72 hours, rule on", kNow - 72 * 3600, true,
       today + time + "The newest item in the record is from 2023-11-11, 3 days ago.\n" + crm + scheduled + first +
           end},
      {"71 hours, rule off", kNow - 71 * 3600, false,
       today + "The newest item in the record is from 2023-11-11, 2 days ago.\n" + crm + scheduled + first + end},
      {"future item, rule on", kNow + 2 * 86400 + 60, true,
       today + time + "The newest item in the record is from 2023-11-16, -2 days ago.\n" + crm + scheduled + first +
           end},
      {"newest without time", std::optional<std::int64_t>(), true, today + time + crm + scheduled + first + end},
      {"no items, rule on", std::nullopt, true, today + time + crm + scheduled + first + end},
      {"no items, rule off", std::nullopt, false, today + crm + scheduled + first + end},
  };
  for (const auto& c : cases) {
    DealFile f = c.newest ? record_with_newest(*c.newest) : DealFile{};
    EXPECT_EQ(build_prompt_with({f, "", "", " \t\n", kNow, false}, c.pending).user, c.expected) << c.name;
  }

  const DealFile empty;
  DealFile linked;
  linked.crm = CrmRecord{"Salesforce", "Proposal", "", "", "", std::nullopt, std::nullopt};
  EXPECT_EQ(build_prompt_with({linked, "", "", "  Dana replied: legal is reviewing. ", kNow, false}, false).user,
            today +
                "CRM (Salesforce) says: stage \"Proposal\".\n\n"
                "What just happened: Dana replied: legal is reviewing.\n\n" +
                first + end);
  EXPECT_EQ(build_prompt_with({empty, "", "", "", kNow, true}, false).user,
            today + crm + scheduled + "Read the deal from the record alone.\n" + end);
}

TEST(DealReadPrompt, TodayLineFallsBackToTheEpochOutsideTheCalendar) {
  EXPECT_EQ(today_line(kNow), "Today is 2023-11-14 (Tuesday).\n");
  EXPECT_EQ(today_line(-86400), "Today is 1969-12-31 (Wednesday).\n");
  EXPECT_EQ(today_line(1700438400), "Today is 2023-11-20 (Monday).\n");
  const std::int64_t end_of_time = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(today_line(end_of_time), "Today is 1970-01-01 (Thursday).\n");

  // A clock beyond the calendar still builds a prompt, with the dates' fallbacks.
  const DealFile f = record_with_newest(end_of_time - 3600);
  EXPECT_EQ(build_prompt_with({f, "", "", "", end_of_time, true}, true).user,
            "Today is 1970-01-01 (Thursday).\nThe time now is 00:00 UTC.\n"
            "The newest item in the record is from 0001-01-01, 0 days ago.\nCRM: no record linked.\n\n"
            "What just happened: nothing new. This is a scheduled full read.\n\n"
            "Read the deal from the record alone.\n\nReturn the JSON object now.");
}

TEST(DealReadPrompt, DemoPromptReadsTheRecordWithItsOwnInstructionsAndTheCurrentRead) {
  const DealFile f = record_with_newest(kNow - 86400);
  const ReadInput input{f, "Playbook", " Show SSO first ", "ignored trigger", kNow, true};
  const auto without = build_demo_prompt(input, std::nullopt);
  const std::string_view instructions = texts::kDemoInstructions.substr(0, texts::kDemoInstructions.size() - 1);
  EXPECT_EQ(without.system,
            std::string(instructions) + method_layers(input) + "\n\n=== THE DEAL RECORD ===\n" + f.render());
  EXPECT_EQ(without.user, "Today is 2023-11-14 (Tuesday).\n\nReturn the JSON object now.");

  state::DealState read;
  read.headline = "  Legal is reviewing the order form. ";
  read.health = "";
  read.next_step.action = " Send the DPA to Dana ";
  EXPECT_EQ(build_demo_prompt(input, read).user,
            "Today is 2023-11-14 (Tuesday).\n"
            "The current read of this deal: Legal is reviewing the order form. Health: unknown. Next step: Send the "
            "DPA to Dana\n"
            "\nReturn the JSON object now.");
  read.health = "at_risk";
  EXPECT_NE(build_demo_prompt(input, read).user.find("Health: at_risk. Next step:"), std::string::npos);
}

}  // namespace
}  // namespace parvix::pipelines::deal_read::prompt
