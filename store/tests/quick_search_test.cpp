// Quick-search scoring and labels, the contact rule of meeting items and the
// Fathom broadcast rule.
#include <gtest/gtest.h>

#include "parvix/store/fathom_broadcast.hpp"
#include "parvix/store/quick_search.hpp"
#include "parvix/testing/log_capture.hpp"
#include "parvix/testing/scoped_env.hpp"
#include "store_rows_fixture.hpp"

namespace parvix::store {
namespace {

TEST(QuickSearch, MatchScore) {
  EXPECT_EQ(quick_match_score("  Delta ", "delta", 96, 88, 62), 96);
  EXPECT_EQ(quick_match_score("Deltaworks", "DELTA", 96, 88, 62), 88);
  EXPECT_EQ(quick_match_score("The Delta deal", "delta", 96, 88, 62), 62);
  EXPECT_EQ(quick_match_score("ÉCOLE Nord", "école", 92, 76, 60), 76);  // full Unicode lower-casing
  EXPECT_EQ(quick_match_score("Delta", "  ", 96, 88, 62), 0);
  EXPECT_EQ(quick_match_score("", "delta", 96, 88, 62), 0);
  EXPECT_EQ(quick_match_score("Gamma", "delta", 96, 88, 62), 0);
}

TEST(QuickSearch, LabelsCutBetweenCharacters) {
  EXPECT_EQ(trim_for_label("abcde", 5), "abcde");
  EXPECT_EQ(trim_for_label("abcde", 4), "abcd\u2026");
  EXPECT_EQ(trim_for_label("abcde", 0), "");
  EXPECT_EQ(trim_for_label("éèêëē", 2), "éè\u2026");
  EXPECT_EQ(trim_for_label("日本語テキスト", 3), "日本語\u2026");
  parvix::testing::FakeClock before_epoch{-5};
  EXPECT_EQ(quick_search_unix_now(before_epoch), 0);
  parvix::testing::FakeClock clock{1'767'225'600};
  EXPECT_EQ(quick_search_unix_now(clock), 1'767'225'600);
}

TEST(ContactActivity, SalesforceCountsOnlyPastCallsAndMeetings) {
  using contact_activity::transcript_counts_as_contact;
  EXPECT_TRUE(transcript_counts_as_contact(" SalesForce ", "[salesforce meeting] QBR", 100, 100));
  EXPECT_TRUE(transcript_counts_as_contact("salesforce", "[Salesforce Call] intro", std::nullopt, 0));
  EXPECT_FALSE(transcript_counts_as_contact("salesforce", "[Salesforce Call] intro", 101, 100));
  EXPECT_FALSE(transcript_counts_as_contact("salesforce", "Email: hello", 1, 100));
  EXPECT_FALSE(transcript_counts_as_contact("salesforce", " [Salesforce Call] leading blank", 1, 100));
  EXPECT_TRUE(transcript_counts_as_contact("gong", "anything", 500, 100));
}

TEST(FathomBroadcast, CapFromTheEnvironment) {
  parvix::testing::ScopedEnv env;
  const char* name = "PARVIX_FATHOM_ACCOUNT_MATCH_MAX";
  env.unset(name);
  EXPECT_EQ(fathom_broadcast::account_match_max(), 4u);
  struct Case {
    const char* value;
    std::optional<std::uint64_t> cap;
  };
  for (auto c : std::vector<Case>{{"", 4}, {" 7 ", 7}, {"+7", 7}, {"OFF", std::nullopt}, {"0", std::nullopt},
                                  {"none", std::nullopt}, {"False", std::nullopt}, {"00", 4}, {"-3", 4}, {"7x", 4},
                                  {"99999999999999999999999", 4}}) {
    env.set(name, c.value);
    EXPECT_EQ(fathom_broadcast::account_match_max(), c.cap) << c.value;
  }
  EXPECT_FALSE(fathom_broadcast::broadcast_condition_sql("t", std::nullopt));
  EXPECT_FALSE(fathom_broadcast::broadcast_condition_sql("t; DROP", 4));
}

class FathomTags : public repo_test::RowsFixture {
 protected:
  void meeting(std::string_view doc_id, std::string_view provider, std::string_view raw) {
    exec("INSERT INTO documents (doc_id, doc_type, source_system, external_id, occurred_at, content_ref_json, "
         "created_at) VALUES (?, 'transcript', ?, ?, 1, '{}', 1)",
         doc_id, provider, doc_id);
    exec("INSERT INTO transcripts (doc_id, provider, meeting_id, raw_json, created_at, updated_at) "
         "VALUES (?, ?, ?, ?, 1, 1)",
         doc_id, provider, doc_id, raw);
  }
  void tag(std::string_view doc_id, std::int64_t project, bool automatic, std::string_view reason) {
    exec("INSERT INTO transcript_project_tags (doc_id, project_id, auto_tagged, reason_code, created_at) "
         "VALUES (?, ?, ?, ?, 1)",
         doc_id, project, automatic ? 1 : 0, reason);
  }
  static std::string companies(std::initializer_list<const char*> urls) {
    std::string out = R"({"crm_matches":{"companies":[)";
    bool first = true;
    for (auto u : urls) {
      if (!first) out += ",";
      first = false;
      out += std::string(R"({"name":"x","record_url":")") + u + "\"}";
    }
    return out + "]}}";
  }
};

TEST_F(FathomTags, RemovesOnlyAutomaticAccountTagsOfBroadcasts) {
  parvix::testing::ScopedEnv env;
  env.unset("PARVIX_FATHOM_ACCOUNT_MATCH_MAX");
  auto a = project("A");
  auto b = project("B");
  meeting("webinar", "fathom", companies({"u1", "u2", "u3", "u4", "u5"}));
  meeting("shared", "fathom", companies({"u1", "u1", "u2", "u2", "u1"}));
  meeting("blank", "fathom", companies({"", "", "", "", ""}));
  meeting("gong", "gong", companies({"u1", "u2", "u3", "u4", "u5"}));
  meeting("broken", "fathom", "{not json");
  for (auto doc : {"webinar", "shared", "blank", "gong", "broken"}) tag(doc, a, true, "fathom_account_link");
  tag("webinar", b, false, "fathom_account_opportunity_link");  // manual: stays
  {
    parvix::testing::LogCapture logs;
    EXPECT_EQ(repo_test::must(remove_fathom_broadcast_account_tags(store())), 1u);
    EXPECT_TRUE(logs.contains("fathom: removed account tags from meetings matched to more than 4 accounts"));
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM transcript_project_tags"), 5);
  EXPECT_EQ(count("SELECT COUNT(*) FROM transcript_project_tags WHERE doc_id = 'webinar'"), 1);

  tag("webinar", a, true, "fathom_account_opportunity_link");
  env.set("PARVIX_FATHOM_ACCOUNT_MATCH_MAX", "off");
  parvix::testing::LogCapture logs;
  EXPECT_EQ(repo_test::must(remove_fathom_broadcast_account_tags(store())), 0u);
  EXPECT_TRUE(logs.lines().empty());
  env.set("PARVIX_FATHOM_ACCOUNT_MATCH_MAX", "5");
  EXPECT_EQ(repo_test::must(remove_fathom_broadcast_account_tags(store())), 0u);
}

}  // namespace
}  // namespace parvix::store
