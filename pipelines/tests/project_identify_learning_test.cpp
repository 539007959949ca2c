// Learned tagging patterns and the spreading of a confirmed tag.
#include <gtest/gtest.h>

#include "parvix/pipelines/project_identify_learning.hpp"
#include "parvix/testing/log_capture.hpp"
#include "project_identify_fixture.hpp"

namespace parvix::pipelines::project_identify {
namespace {

using test::MailSpec;
using test::must;

class Learning : public test::StoreTest {
 protected:
  std::string pattern(std::string_view type, std::string_view value, std::int64_t project) {
    return scalar<std::string>(
               "SELECT printf('%.2f', confidence) || '/' || confirmation_count || '/' || created_at || '/' || updated_at"
               " FROM learned_tagging_patterns WHERE pattern_type = ? AND pattern_value = ? AND project_id = ?",
               type, value, project)
        .value_or("none");
  }
};

TEST_F(Learning, ConfirmationsRaiseConfidenceToTheCap) {
  auto p = add_project("P");
  LearningStore learning(store());
  const char* expected[] = {"0.50/1", "0.65/2", "0.80/3", "0.95/4", "0.99/5", "0.99/6"};
  for (int i = 0; i < 6; ++i) {
    clock_.set_unix_seconds(kNow + i);
    must(learning.record_confirmation(1, p, std::string("acme.com"), std::string("Re: Q3 Pricing—Proposal, final")));
    auto row = pattern("sender_domain", "acme.com", p);
    EXPECT_TRUE(row.starts_with(expected[i])) << row;
    EXPECT_TRUE(row.ends_with(std::to_string(kNow) + "/" + std::to_string(kNow + i))) << row;
  }
  EXPECT_TRUE(pattern("subject_keywords", "re q3 pricingproposal", p).starts_with("0.99/6"));
  auto other = add_project("Other");
  must(learning.record_confirmation(2, other, std::string("acme.com"), std::nullopt));
  EXPECT_TRUE(pattern("sender_domain", "acme.com", other).starts_with("0.50/1"));
}

TEST_F(Learning, NothingUsableWritesNothingAndSucceeds) {
  auto p = add_project("P");
  testing::LogCapture log;
  must(LearningStore(store()).record_confirmation(1, p, std::string(""), std::string(" ?!… —")));
  EXPECT_EQ(count("SELECT COUNT(*) FROM learned_tagging_patterns"), 0);
  EXPECT_TRUE(log.contains(spdlog::level::info, "Recorded confirmation patterns email_id=1"));
}

TEST_F(Learning, AFailedDomainPatternStopsTheConfirmation) {
  auto p = add_project("P");
  exec("CREATE TRIGGER refuse_domain BEFORE INSERT ON learned_tagging_patterns "
       "WHEN NEW.pattern_type = 'sender_domain' BEGIN SELECT RAISE(ABORT, 'database is locked'); END");
  EXPECT_FALSE(LearningStore(store()).record_confirmation(1, p, std::string("acme.com"), std::string("Budget")));
  EXPECT_EQ(count("SELECT COUNT(*) FROM learned_tagging_patterns"), 0);
}

TEST(LearningKeywords, FirstThreeWordsOfLettersAndDigits) {
  const std::pair<const char*, const char*> cases[] = {
      {"Re: Q3 Pricing—Proposal, final", "re q3 pricingproposal"},
      {"   Hello   World  again and more ", "hello world again"},
      {"Budget", "budget"},
      {"ÜBER straße №5", "über straße 5"},
      {"?!", ""},
  };
  for (const auto& [subject, phrase] : cases) EXPECT_EQ(LearningStore::extract_keywords(subject), phrase) << subject;
}

TEST(SimilarityPrefix, MarkersAndPunctuation) {
  const std::pair<const char*, const char*> cases[] = {
      {"RE:FW: Q3 pricing – draft", "q3 pricing draft"},
      {"Re: Re: Renewal", "re renewal"},
      {"Fwd: Re: Kickoff", "re kickoff"},
      {"re:re:fwd:fw:fw:Plan_B 100% go now", "plan b 100"},
      {"--- !!! ---", ""},
  };
  for (const auto& [subject, prefix] : cases)
    EXPECT_EQ(SimilarityTagger::extract_subject_prefix(subject), prefix) << subject;
}

class Similarity : public test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    project_ = add_project("Q3");
    other_ = add_project("Other");
  }
  std::string tag_of(std::int64_t mail) {
    return scalar<std::string>(
               "SELECT project_id || '/' || printf('%.1f', confidence) || '/' || auto_tagged || '/' || reason_code"
               " FROM email_project_tags WHERE email_id = ?",
               mail)
        .value_or("none");
  }
  std::string expect(std::int64_t project, std::string_view reason, double confidence = 1.0) {
    return std::to_string(project) + "/" + (confidence == 1.0 ? "1.0" : "0.9") + "/0/" + std::string(reason);
  }
  PropagationResult propagate(const SimilaritySource& source) {
    return must(SimilarityTagger(store()).propagate_tag(source, project_, 0.85, 30));
  }
  std::int64_t project_ = 0;
  std::int64_t other_ = 0;
};

TEST_F(Similarity, ThreadMailInheritsTheConfirmedProject) {
  auto source = add_mail({.thread_id = "t1"});
  auto first = add_mail({.thread_id = "t1"});
  auto tagged = add_mail({.thread_id = "t1"});
  auto second = add_mail({.thread_id = "t1"});
  add_mail({.thread_id = "t2"});
  add_tag(tagged, other_, true, "scan_identify_auto");
  add_tag(source, other_, true, "scan_identify_auto");
  auto r = propagate({source, std::string("t1"), std::nullopt, std::string("Q3 pricing")});
  EXPECT_EQ(r.tagged_email_ids, (std::vector<std::int64_t>{source, first, second}));
  EXPECT_EQ(r.thread_tagged, 2u);
  EXPECT_EQ(r.fuzzy_tagged, 0u);
  EXPECT_EQ(tag_of(source), expect(project_, "user_confirmed_tray"));
  EXPECT_EQ(tag_of(first), expect(project_, "thread_inheritance"));
  EXPECT_EQ(tag_of(tagged), std::to_string(other_) + "/1.0/1/scan_identify_auto");
}

TEST_F(Similarity, RecentMailOfTheDomainWithTheSameSubjectStart) {
  auto source = add_mail({.from = "ann@acme.com", .subject = "RE:FW: Q3 pricing – draft"});
  auto match = add_mail({.from = "Bob@ACME.com", .subject = "Q3 Pricing Draft v2"});
  auto at_cutoff = add_mail({.from = "bob@acme.com", .subject = "q3 pricing draft", .received_at = kNow - 30 * 86400});
  auto no_date = add_mail({.from = "bob@acme.com", .subject = "q3 pricing draft"});
  exec("UPDATE emails SET received_at = NULL WHERE id = ?", no_date);
  auto replied = add_mail({.from = "bob@acme.com", .subject = "Re: Q3 pricing draft"});
  auto other_domain = add_mail({.from = "bob@acme.org", .subject = "q3 pricing draft"});
  auto already = add_mail({.from = "bob@acme.com", .subject = "q3 pricing draft"});
  add_tag(already, other_, false);
  auto r = propagate({source, std::nullopt, std::string("acme.com"), std::string("RE:FW: Q3 pricing – draft")});
  EXPECT_EQ(r.tagged_email_ids, (std::vector<std::int64_t>{source, match}));
  EXPECT_EQ(r.fuzzy_tagged, 1u);
  EXPECT_EQ(tag_of(match), expect(project_, "user_confirmed_fuzzy"));
  for (auto id : {at_cutoff, no_date, replied, other_domain}) EXPECT_EQ(tag_of(id), "none") << id;
}

TEST_F(Similarity, AtMostTenSimilarMails) {
  auto source = add_mail({.from = "ann@acme.com", .subject = "Weekly sync"});
  for (int i = 0; i < 12; ++i) add_mail({.from = "bob@acme.com", .subject = "weekly sync notes"});
  auto r = propagate({source, std::nullopt, std::string("acme.com"), std::string("Weekly sync")});
  EXPECT_EQ(r.fuzzy_tagged, 10u);
}

TEST_F(Similarity, NoSimilarityForEmptyPrefixOrFreeMail) {
  auto punctuation = add_mail({.from = "ann@acme.com", .subject = "???"});
  auto any = add_mail({.from = "bob@acme.com", .subject = "Invoice"});
  auto r = propagate({punctuation, std::nullopt, std::string("acme.com"), std::string("???")});
  EXPECT_EQ(r.tagged_email_ids, std::vector<std::int64_t>{punctuation});
  EXPECT_EQ(tag_of(any), "none");

  auto freemail = add_mail({.from = "ann@gmail.com", .subject = "Lunch"});
  auto stranger = add_mail({.from = "zed@gmail.com", .subject = "Lunch plans"});
  auto f = propagate({freemail, std::nullopt, std::string("Gmail.com"), std::string("Lunch")});
  EXPECT_EQ(f.fuzzy_tagged, 0u);
  EXPECT_EQ(tag_of(stranger), "none");

  auto nodomain = add_mail({.from = "ann", .subject = "Lunch"});
  EXPECT_EQ(propagate({nodomain, std::nullopt, std::nullopt, std::string("Lunch")}).tagged_email_ids.size(), 1u);
}

TEST_F(Similarity, AFailureStopsButKeepsEarlierTags) {
  auto source = add_mail({.thread_id = "t"});
  auto a = add_mail({.thread_id = "t"});
  auto b = add_mail({.thread_id = "t"});
  auto c = add_mail({.thread_id = "t"});
  auto d = add_mail({.thread_id = "t"});
  exec("CREATE TRIGGER refuse_third BEFORE INSERT ON email_project_tags WHEN NEW.email_id = " + std::to_string(c) +
       " BEGIN SELECT RAISE(ABORT, 'refused'); END");
  testing::LogCapture log;
  auto r = SimilarityTagger(store()).propagate_tag({source, std::string("t"), std::nullopt, std::nullopt}, project_,
                                                   0.85, 30);
  ASSERT_FALSE(r);
  for (auto id : {source, a, b}) EXPECT_NE(tag_of(id), "none");
  for (auto id : {c, d}) EXPECT_EQ(tag_of(id), "none");
  EXPECT_FALSE(log.contains("Propagated tag to similar emails"));
}

}  // namespace
}  // namespace parvix::pipelines::project_identify
