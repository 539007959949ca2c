// The one-time clean-up of weak automatic project tags.
#include <gtest/gtest.h>

#include "parvix/core/json.hpp"
#include "parvix/pipelines/project_identify_inputs.hpp"
#include "parvix/pipelines/tag_cleanup.hpp"
#include "parvix/testing/log_capture.hpp"
#include "parvix/testing/scoped_env.hpp"
#include "project_identify_fixture.hpp"

namespace parvix::pipelines::tag_cleanup {
namespace {

using project_identify::test::must;

class TagCleanup : public project_identify::test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    orion_ = add_project("Orion");
    vega_ = add_project("Vega");
  }

  void save_settings(const core::ProjectIdentifySettings& s) {
    exec("INSERT OR REPLACE INTO settings (key, value) VALUES ('project_identify_settings', ?)",
         core::json::to_compact(s));
  }

  void add_transcript(std::string_view doc_id, std::string_view participants_json, std::int64_t project_id) {
    exec("INSERT INTO documents (doc_id, doc_type, source_system, external_id, occurred_at, content_ref_json, "
         "created_at) VALUES (?, 'transcript', 'gong', ?, 1, '{}', 1)",
         doc_id, doc_id);
    exec("INSERT INTO transcripts (doc_id, provider, meeting_id, participants_json, transcript_text, raw_json, "
         "created_at, updated_at) VALUES (?, 'gong', ?, ?, 'We talked.', '{\"title\":\"Weekly call\"}', 1, 1)",
         doc_id, doc_id, participants_json);
    exec("INSERT INTO transcript_project_tags (doc_id, project_id, auto_tagged, reason_code, created_at) "
         "VALUES (?, ?, 1, 'identifier:weak_match', 1)",
         doc_id, project_id);
  }

  std::int64_t orion_ = 0, vega_ = 0;
};

TEST_F(TagCleanup, WeakAutomaticMailTagsGoAndSupportedOnesStay) {
  auto weak = add_mail({.subject = "Lunch on Friday"});
  add_artifact(weak, "See you there");
  add_tag(weak, orion_, true, "scan_identify_auto");
  auto strong = add_mail({.subject = "Orion kickoff"});
  add_artifact(strong, "Agenda attached");
  add_tag(strong, orion_, true, "scan_identify_auto");
  auto manual = add_mail({.subject = "Lunch"});
  add_tag(manual, vega_, false, "scan_identify_auto");
  auto confirmed = add_mail({.subject = "Lunch"});
  add_tag(confirmed, vega_, true, "user_confirmed_tray");

  parvix::testing::LogCapture logs;
  run_once(store());
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_project_tags"), 3);
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM email_project_tags WHERE email_id = ?", weak), 0);
  EXPECT_TRUE(logs.contains("tag_cleanup: short-name substring tags cleaned"));
  EXPECT_TRUE(logs.contains("emails_checked=2 emails_removed=1"));
  EXPECT_TRUE(logs.contains("tag_cleanup: removed project_id=" + std::to_string(orion_) + " project=Orion"));
  EXPECT_TRUE(must(store().app_migration_run_exists(kMarker)));

  // The marker stops every later start before any tag is read.
  auto later = add_mail({.subject = "Lunch"});
  add_tag(later, orion_, true, "scan_identify_auto");
  run_once(store());
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM email_project_tags WHERE email_id = ?", later), 1);
}

TEST_F(TagCleanup, TranscriptTagsAtExactlyATenthStay) {
  core::ProjectIdentifySettings s;
  s.signals = {{false, 0}, {false, 0}, {false, 0}, {true, 0.1}, {false, 0}, {false, 0}, {false, 0}};
  save_settings(s);
  add_member(orion_, "ann@acme.com");
  add_transcript("member", R"([{"name":"Ann","email":" ANN@acme.com ","role":"x"}])", orion_);  // 1.0 × 0.1
  add_transcript("domain", R"([{"name":"Bo","email":"bo@acme.com"}])", orion_);                 // 0.6 × 0.1
  auto summary = run(store());
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->transcripts_checked, 2u);
  EXPECT_EQ(summary->transcripts_removed, 1u);
  EXPECT_EQ(summary->removed_by_project.at(orion_).transcripts, 1u);
  EXPECT_EQ(scalar<std::string>("SELECT doc_id FROM transcript_project_tags").value(), "member");
}

TEST_F(TagCleanup, TranscriptDomainsAreComparedInTheirRegistrableForm) {
  core::ProjectIdentifySettings s;
  s.signals = {{false, 0}, {false, 0}, {false, 0}, {false, 0}, {true, 0.2}, {false, 0}, {false, 0}};
  save_settings(s);
  auto acme = add_company("Acme", R"(["acme.com"])");
  exec("UPDATE projects SET company_id = ? WHERE id = ?", acme, orion_);
  add_transcript("sub", R"([{"email":"eve@eu.acme.com"}])", orion_);
  auto summary = run(store());
  ASSERT_TRUE(summary) << summary.error();
  EXPECT_EQ(summary->transcripts_removed, 0u);
}

TEST_F(TagCleanup, SwitchSkipsWithItsLogLine) {
  auto weak = add_mail({.subject = "Lunch"});
  add_tag(weak, orion_, true, "scan_identify_auto");
  {
    parvix::testing::ScopedEnv env;
    env.set("PARVIX_TAG_CLEANUP", " OFF ");
    parvix::testing::LogCapture logs;
    run_once(store());
    EXPECT_TRUE(logs.contains("tag_cleanup: PARVIX_TAG_CLEANUP=0 — skipping"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM email_project_tags"), 1);
    EXPECT_FALSE(must(store().app_migration_run_exists(kMarker)));
  }
  parvix::testing::ScopedEnv env;
  env.set("PARVIX_TAG_CLEANUP", "no");
  run_once(store());
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_project_tags"), 0);
}

TEST(TranscriptParticipants, OnlyObjectsWithAnAddress) {
  auto [emails, domains] =
      participants_from_json(R"([{"email":" Ann@Acme.COM "},{"email":"nobody"},"bo@x.io",{"email":"ann@acme.com"}])");
  EXPECT_EQ(emails, (std::vector<std::string>{"ann@acme.com"}));
  EXPECT_EQ(domains, (std::vector<std::string>{"acme.com"}));
  EXPECT_TRUE(participants_from_json("not json").first.empty());
  EXPECT_TRUE(participants_from_json(std::nullopt).second.empty());
}

TEST(MailParticipants, SenderAndRecipientsAsScoringTakesThem) {
  auto p = project_identify::mail_participants(std::string(" Ann@Sales.Acme.com "),
                                               std::string("\"Bo, B.\" <BO@partner.co.uk>; carl@gmail.com"),
                                               std::string("'dee@acme.com.', nobody"));
  EXPECT_EQ(p.emails, (std::vector<std::string>{"ann@sales.acme.com", "bo@partner.co.uk", "carl@gmail.com",
                                                "dee@acme.com."}));
  EXPECT_EQ(p.domains, (std::vector<std::string>{"acme.com", "partner.co.uk"}));
  EXPECT_EQ(project_identify::extract_domain("x@@y.com"), std::nullopt);
  EXPECT_EQ(project_identify::extract_domain("a@localhost"), std::nullopt);
}

}  // namespace
}  // namespace parvix::pipelines::tag_cleanup
