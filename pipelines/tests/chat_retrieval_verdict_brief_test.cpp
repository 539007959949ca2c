#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "parvix/pipelines/chat_retrieval_verdict_brief.hpp"

namespace parvix::pipelines::chat::retrieval::types {
namespace {

constexpr std::int64_t kNow = 1'700'000'000;

std::string brief(std::string_view members) { return fmt::format(R"({{"brief":{{{}}}}})", members); }

TEST(VerdictBrief, FullBriefInOrder) {
  const std::string json = brief(R"(
    "verdict": "  Healthy but single-threaded.  ", "generated_at": 1699913600, "stage": "Negotiation",
    "direction": "improving", "win_probability": 62.5, "on_time_probability": 41,
    "snapshot": " Champion engaged. ", "helping": [{"label": " Champion "}, "plain", {"label": ""}, {"label": 3}],
    "hurting": [{"label": "No EB", "severity": " high "}, {"label": "Legal", "severity": ""}, {"label": "Budget"}],
    "next_steps": ["a", "", 3, " b "], "coverage_note": "7 of 9 covered", "extra": {"ignored": true})");
  auto text = render_verdict_brief_text(json, kNow);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "As of: 2023-11-13 22:13 UTC (1 day ago) \u00b7 Stage: Negotiation \u00b7 Direction: improving \u00b7 "
            "Win: 62% \u00b7 On-time: 41%\n"
            "Verdict: Healthy but single-threaded.\n"
            "Snapshot: Champion engaged.\n"
            "Helping: Champion\n"
            "Hurting: No EB (high); Legal; Budget\n"
            "Next steps: 1) a 2) b\n"
            "Coverage: 7 of 9 covered\n");
}

TEST(VerdictBrief, AgeAndStaleness) {
  struct Case {
    std::string generated_at;
    std::string header;  // empty: no header line
    bool note;
  };
  const std::vector<Case> cases = {
      {std::to_string(kNow - 172799), "As of: 2023-11-12 22:13 UTC (1 day ago)\n", false},
      {std::to_string(kNow - 172800), "As of: 2023-11-12 22:13 UTC (2 days ago)\n", true},
      {std::to_string(kNow + 3600), "As of: 2023-11-14 23:13 UTC (today)\n", false},
      {"1.7e9", "", false},
      {"1700000000.0", "", false},
      {"\"1700000000\"", "", false},
      {"18446744073709551615", "", false},
      {"-9223372036854775808", "As of: -9223372036854775808 (106751991167300 days ago)\n", true},
  };
  for (const auto& c : cases) {
    auto text = render_verdict_brief_text(brief(R"("verdict":"v","generated_at":)" + c.generated_at), kNow);
    ASSERT_TRUE(text) << c.generated_at;
    std::string want = c.header;
    if (c.note) {
      const auto days = c.header.find("2 days") != std::string::npos ? "2" : "106751991167300";
      want += fmt::format(
          "NOTE: this brief is a SNAPSHOT from {} day(s) ago. Anything time-relative in it (\"today\", \"this "
          "week\", days-of-silence counts, close-date proximity) described THAT moment, not now \u2014 restate such "
          "claims relative to the brief's date, and use the live activity lines above for current recency.\n",
          days);
    }
    want += "Verdict: v\n";
    EXPECT_EQ(*text, want) << c.generated_at;
  }
}

TEST(VerdictBrief, MissingVerdictOrBriefGivesNothing) {
  const std::vector<std::string> none = {
      "",
      "not json",
      "[]",
      R"({"brief":null})",
      R"({"brief":"text"})",
      R"({"other":{}})",
      brief(R"("stage":"Proposal","win_probability":50,"next_steps":["x"])"),
      brief(R"("verdict":"   ")"),
      brief(R"("verdict":42)"),
      R"({"brief":{"verdict":"v"}} trailing)",
  };
  for (const auto& json : none) EXPECT_EQ(render_verdict_brief_text(json, kNow), std::nullopt) << json;
}

TEST(VerdictBrief, LimitsCountCharactersAfterTrimming) {
  std::string long_verdict = " " + std::string(699, 'v') + "\u00e9xyz ";
  std::string long_snapshot(500, 's');
  std::string long_coverage(250, 'c');
  auto text = render_verdict_brief_text(
      brief(fmt::format(R"("verdict":"{}","snapshot":"{}","coverage_note":"{}","stage":"","win_probability":0.5)",
                        long_verdict, long_snapshot, long_coverage)),
      kNow);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "Win: 0%\nVerdict: " + std::string(699, 'v') + "\u00e9\nSnapshot: " + std::string(400, 's') +
                       "\nCoverage: " + std::string(200, 'c') + "\n");
}

}  // namespace
}  // namespace parvix::pipelines::chat::retrieval::types
