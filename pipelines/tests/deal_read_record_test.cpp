#include "parvix/pipelines/deal_read_record.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace parvix::pipelines::deal_read {
namespace {

TEST(DealReadRecord, DatesAndStampsSplitByFloorDivisionAndRefuseTimesOutsideTheCalendar) {
  struct Case {
    Time t;
    std::string day;
    std::string stamp;
  };
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  const std::int64_t min = std::numeric_limits<std::int64_t>::min();
  const Case cases[] = {
      {std::nullopt, "0001-01-01", "date unknown"},
      {0, "1970-01-01", "1970-01-01 00:00 UTC"},
      {1700000000, "2023-11-14", "2023-11-14 22:13 UTC"},
      {-1, "1969-12-31", "1969-12-31 23:59 UTC"},         // before 1970: the previous day
      {1709164800 + 3599, "2024-02-29", "2024-02-29 00:59 UTC"},  // leap day
      {-60000000000, "0068-09-03", "0068-09-03 13:20 UTC"},       // year below 1000 keeps four digits
      {max, "0001-01-01", "date unknown"},
      {min, "0001-01-01", "date unknown"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(record::day(c.t), c.day) << c.t.value_or(-7);
    EXPECT_EQ(record::stamp(c.t), c.stamp) << c.t.value_or(-7);
  }
  EXPECT_EQ(record::days_from_civil(2023, 2, 29), std::nullopt);
  EXPECT_EQ(record::days_from_civil(2000, 2, 29), 11016);
  EXPECT_EQ(record::days_from_civil(1969, 12, 31), -1);
}

DealFile sample_file() {
  DealFile f;
  f.name = "Acme renewal";
  f.customer = "Acme Corp";
  Item undated;
  undated.id = "E001";
  undated.direction = "  ";
  undated.subject = "";
  undated.body = "Old note without a date.";
  undated.kind = ItemKind::Email;

  Item mail;
  mail.id = "E002";
  mail.direction = "incoming";
  mail.from = "Dana <dana@acme.com>";
  mail.to = "rep@us.com";
  mail.cc = "legal@acme.com";
  mail.subject = "Pricing";
  mail.body = "Can you do 10% off?";
  mail.at = 1700000000;

  Item meeting;
  meeting.id = "M001";
  meeting.kind = ItemKind::Meeting;
  meeting.source = "fathom";
  meeting.details = "45 min; Dana, Lee";
  meeting.subject = "Kickoff";
  meeting.body = "Dana: we need SSO.";
  meeting.at = 1700003600;
  meeting.duration_secs = 2700;

  Item bare_meeting = meeting;
  bare_meeting.id = "M002";
  bare_meeting.source = "";
  bare_meeting.details = "";
  bare_meeting.subject = "";
  bare_meeting.body = "Short sync.";

  Item note;
  note.id = "N001";
  note.kind = ItemKind::Note;
  note.subject = "not printed";
  note.body = "Dana seemed unsure.";
  note.at = 1700007200;

  f.items = {undated, mail, meeting, bare_meeting, note};
  f.tenant_layers = "never rendered";
  return f;
}

TEST(DealReadRecord, RendersHeaderAndEveryKindOfItemUnderItsId) {
  EXPECT_EQ(sample_file().render(),
            "DEAL: Acme renewal\n"
            "CUSTOMER: Acme Corp\n"
            "\nITEMS, oldest first. Cite an item by the id in square brackets.\n"
            "\n[E001] EMAIL date unknown | - | From: -\nSubject: \nOld note without a date.\n"
            "\n[E002] EMAIL 2023-11-14 22:13 UTC | incoming | From: Dana <dana@acme.com> | To: rep@us.com"
            " | Cc: legal@acme.com\nSubject: Pricing\nCan you do 10% off?\n"
            "\n[M001] MEETING 2023-11-14 23:13 UTC | fathom | 45 min; Dana, Lee\nTitle: Kickoff\nTranscript:\n"
            "Dana: we need SSO.\n"
            "\n[M002] MEETING 2023-11-14 23:13 UTC | -\nTranscript:\nShort sync.\n"
            "\n[N001] REP NOTE 2023-11-15 00:13 UTC | written by the rep, not independently confirmed\n"
            "Dana seemed unsure.\n");

  DealFile bare;
  bare.name = "Empty";
  EXPECT_EQ(bare.render(), "DEAL: Empty\n\nITEMS, oldest first. Cite an item by the id in square brackets.\n");
}

TEST(DealReadRecord, CrmLineListsWhatTheRecordHoldsWithTheStageQuoted) {
  DealFile f;
  EXPECT_EQ(f.render_crm(), "CRM: no record linked.");

  f.crm = CrmRecord{"Salesforce", "Nego\ttiation \"late\" \\ \x01\x7f", "48000", "Lee", "Open", 1704067200,
                    1700000000};
  EXPECT_EQ(f.render_crm(),
            "CRM (Salesforce) says: stage \"Nego\\ttiation \\\"late\\\" \\\\ \\x01\\x7f\", amount 48000, close date "
            "2024-01-01, owner Lee, status Open, record last modified 2023-11-14.");

  f.crm = CrmRecord{"HubSpot", "", "", "", "", std::nullopt, std::nullopt};
  EXPECT_EQ(f.render_crm(), "CRM (HubSpot) says: stage \"\".");
  // The CRM line is never part of the record text.
  EXPECT_EQ(f.render().find("HubSpot"), std::string::npos);
}

}  // namespace
}  // namespace parvix::pipelines::deal_read
