// Person CRM profiles, calendar load, company details, CRM deal fields and the
// team-member copy into people.
#include <gtest/gtest.h>

#include "parvix/store/company_details.hpp"
#include "parvix/store/person_profile.hpp"
#include "store_rows_fixture.hpp"

namespace parvix::store {
namespace {

using repo_test::must;

constexpr std::int64_t kDaySecs = 86'400;

TEST(PersonScores, StrengthAndPriority) {
  const std::int64_t now = 1'800'000'000;
  auto summary = [&](std::int64_t total, std::int64_t in, std::int64_t out, std::optional<std::int64_t> age_days) {
    PersonCrmSummary s{total, in, out, std::nullopt};
    if (age_days) s.last_touch_at = now - *age_days * kDaySecs;
    return s;
  };
  EXPECT_EQ(compute_auto_relationship_strength(summary(20, 10, 10, 3), std::nullopt, now), 5);
  EXPECT_EQ(compute_auto_relationship_strength(summary(1, 1, 0, 200), std::nullopt, now), 1);
  EXPECT_EQ(compute_auto_relationship_strength(summary(0, 0, 0, std::nullopt), std::nullopt, now), 1);
  EXPECT_EQ(compute_auto_relationship_strength(summary(3, 3, 0, std::nullopt), now - 20 * kDaySecs, now), 3);
  EXPECT_EQ(compute_auto_relationship_strength(summary(8, 8, 0, 100), std::nullopt, now), 3);
  EXPECT_EQ(compute_auto_relationship_strength(summary(8, 8, 0, 300), std::nullopt, now), 1);

  EXPECT_EQ(compute_auto_priority("new", summary(1, 1, 0, 1), now - 2 * kDaySecs, now), 3);
  EXPECT_EQ(compute_auto_priority("dormant", summary(1, 1, 0, 1), std::nullopt, now), 1);
  EXPECT_EQ(compute_auto_priority("champion", summary(1, 1, 0, 130), std::nullopt, now), 1);
  EXPECT_EQ(compute_auto_priority("champion", summary(1, 1, 0, 10), std::nullopt, now), 3);
  EXPECT_EQ(compute_auto_priority("at_risk", summary(1, 1, 0, 200), std::nullopt, now), 3);
  EXPECT_EQ(compute_auto_priority(std::nullopt, summary(0, 0, 0, std::nullopt), now + 30 * kDaySecs, now), 2);
}

TEST(PersonCalendar, EightHourLoad) {
  const std::int64_t now = 1'800'000'000;
  auto a = compute_person_availability({{now - 1'800, now + 1'800}}, now);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->busy_minutes_today, 30);
  EXPECT_EQ(a->occupancy_pct, 6);
  EXPECT_EQ(a->status, "green");
  EXPECT_EQ(a->event_count_today, 1);
  EXPECT_EQ(a->next_free_slot_ts, now + 1'800);
  EXPECT_FALSE(compute_person_availability({}, now));

  // Two overlapping hours merge; free now gives no slot.
  auto b = compute_person_availability({{now + 600, now + 4'200}, {now + 1'800, now + 5'400}}, now);
  EXPECT_EQ(b->busy_minutes_today, 80);
  EXPECT_EQ(b->event_count_today, 2);
  EXPECT_FALSE(b->next_free_slot_ts);
  auto busy = compute_person_availability({{now, now + 4 * 3'600}}, now);
  EXPECT_EQ(busy->status, "orange");
  auto full = compute_person_availability({{now - 10, now + 7 * 3'600}}, now);
  EXPECT_EQ(full->status, "red");
}

TEST(PersonCalendar, FourteenDays) {
  const std::int64_t day0 = 1'800'000'000 - 1'800'000'000 % kDaySecs;
  const std::int64_t now = day0 + 9 * 3'600;
  std::vector<std::string> dates(14, "d");
  // Two parallel meetings 10:00-11:00 today.
  std::vector<CalendarSpan> events{{day0 + 10 * 3'600, day0 + 11 * 3'600}, {day0 + 10 * 3'600, day0 + 11 * 3'600}};
  auto f = compute_person_availability_14d(events, now, day0, dates);
  ASSERT_TRUE(f);
  ASSERT_EQ(f->days.size(), 14u);
  EXPECT_EQ(f->days[0].busy_minutes, 120);
  EXPECT_EQ(f->days[0].hourly_bins[10].busy_minutes, 60);
  EXPECT_EQ(f->days[0].hourly_bins[10].occupancy_pct, 100);
  EXPECT_EQ(f->days[0].hourly_bins[10].status, "red");
  EXPECT_EQ(f->days[0].hourly_bins[9].status, "green");
  EXPECT_EQ(f->days[0].next_free_slot_ts, now);  // free until ten
  EXPECT_EQ(f->days[1].next_free_slot_ts, day0 + kDaySecs);
  EXPECT_EQ(f->days[1].busy_minutes, 0);
  // Busy from now on until eleven: the slot is at the end of the merged block.
  auto g = compute_person_availability_14d({{day0 + 8 * 3'600, day0 + 10 * 3'600}, {day0 + 10 * 3'600, day0 + 11 * 3'600}},
                                           now, day0, dates);
  EXPECT_EQ(g->days[0].next_free_slot_ts, day0 + 11 * 3'600);
  // A day that has passed has no slot.
  auto h = compute_person_availability_14d(events, day0 + kDaySecs + 5, day0, dates);
  EXPECT_FALSE(h->days[0].next_free_slot_ts);
}

TEST(PersonCalendar, AttendeesMatchWholeAddresses) {
  struct Case {
    std::string json;
    std::string address;
    bool match;
  };
  const std::vector<Case> cases{
      {R"(["ann@acme.com"])", " Ann@Acme.com ", true},
      {R"(["joann@acme.com"])", "ann@acme.com", false},
      {R"(["ann@acme.com.evil"])", "ann@acme.com", false},
      {R"([{"email":"ANN@acme.com","name":"Ann"}])", "ann@acme.com", true},
      {R"([["ann@acme.com","Ann"]])", "ann@acme.com", true},
      {R"(["Ann A <ann@acme.com>"])", "ann@acme.com", true},
      {R"(["", {"email":null}])", "", false},
      {R"(["ann@acme.com"])", "", false},
      {"not json", "ann@acme.com", false},
  };
  for (const auto& c : cases) EXPECT_EQ(attendees_include(c.json, c.address), c.match) << c.json << " " << c.address;
}

class PersonProfile : public repo_test::RowsFixture {
 protected:
  std::int64_t person(std::string_view name, std::string_view email, std::optional<std::int64_t> external = 1) {
    exec("INSERT INTO people (name, email, is_external, created_at, updated_at) VALUES (?, ?, ?, 1, 1)", name, email,
         external);
    return *scalar<std::int64_t>("SELECT id FROM people WHERE email = ?", email);
  }
  void event(std::string_view uid, std::int64_t start, std::int64_t end, std::string_view attendees) {
    exec("INSERT INTO calendar_events (uid, title, start_ts, end_ts, attendees_json, created_at, updated_at) "
         "VALUES (?, 'm', ?, ?, ?, 1, 1)",
         uid, start, end, attendees);
  }
  void team(std::int64_t project_id, std::string_view name, std::string_view email, std::string_view role) {
    exec("INSERT INTO project_team_members (project_id, name, email, role_type, created_at, updated_at) "
         "VALUES (?, ?, ?, ?, 1, 1)",
         project_id, name, email, role);
  }
  PersonCrmProfile profile(std::int64_t id) {
    auto p = must(get_person_crm_profile(store(), id, 20));
    if (!p) throw std::runtime_error("no profile");
    return *p;
  }
  std::int64_t now() { return clock_.unix_seconds(); }
};

TEST_F(PersonProfile, MissingPersonGivesNone) { EXPECT_FALSE(must(get_person_crm_profile(store(), 42, 20))); }

TEST_F(PersonProfile, TwentyTwoWayTouchesGiveStrengthFiveAndAutoSources) {
  auto id = person("Ann", "ann@customer.com");
  for (int i = 0; i < 20; ++i) {
    bool inbound = i % 2 == 0;
    auto m = email("m" + std::to_string(i), now() - (3 + i) * kDaySecs, inbound ? "incoming" : "outgoing",
                   inbound ? "ann@customer.com" : "me@us.com");
    if (!inbound) exec("INSERT INTO email_recipients (email_id, recipient_type, email) VALUES (?, 'to', 'ANN@customer.com')", m);
  }
  email("unrelated", now(), "incoming", "");  // a mail without sender never matches
  auto p = profile(id);
  EXPECT_EQ(p.summary.total_touchpoints, 20);
  EXPECT_EQ(p.summary.inbound_touchpoints, 10);
  EXPECT_EQ(p.summary.outbound_touchpoints, 10);
  EXPECT_EQ(p.summary.last_touch_at, now() - 3 * kDaySecs);
  EXPECT_EQ(p.touchpoints.size(), 20u);
  EXPECT_EQ(p.touchpoints.front().occurred_at, now() - 3 * kDaySecs);
  EXPECT_EQ(p.person.relationship_stage, "new");
  EXPECT_EQ(p.person.relationship_strength, 5);
  EXPECT_EQ(p.person.relationship_strength_source, "auto");
  EXPECT_EQ(p.person.priority_level_source, "auto");
  EXPECT_EQ(p.person.priority_level, 2);
  EXPECT_FALSE(p.availability);
  EXPECT_FALSE(p.availability_14d);

  exec("INSERT INTO personal_crm_profiles (person_id, relationship_stage, relationship_strength, priority_level, "
       "created_at, updated_at) VALUES (?, 'active', 9, NULL, 1, 1)",
       id);
  p = profile(id);
  EXPECT_EQ(p.person.relationship_strength, 5);
  EXPECT_EQ(p.person.relationship_strength_source, "manual");
  EXPECT_EQ(p.person.priority_level, 3);
  EXPECT_EQ(p.person.priority_level_source, "auto");

  // A person with an empty address touches nothing.
  auto blank = person("Blank", "");
  EXPECT_EQ(profile(blank).summary.total_touchpoints, 0);
}

TEST_F(PersonProfile, InternalInference) {
  auto p = project("Deal");
  email("out1", now(), "outgoing", "me@us.com");
  email("out2", now(), "outgoing", "me@us.com");
  email("out3", now(), "outgoing", "other@elsewhere.com");
  auto colleague = person("Col", "col@us.com", std::nullopt);
  EXPECT_EQ(profile(colleague).person.is_external, 0);
  EXPECT_EQ(*scalar<std::int64_t>("SELECT COUNT(*) FROM people WHERE is_external IS NULL"), 1);  // nothing written

  // A customer-side team member at a domain is no evidence; an internal one is.
  auto partner = person("Par", "par@partner.com");
  team(p, "Pat", "pat@partner.com", "external");
  EXPECT_EQ(profile(partner).person.is_external, 1);
  team(p, "Sam", "sam@partner.com", "\"internal\"");
  EXPECT_EQ(profile(partner).person.is_external, 0);

  // Known internal people at the domain count too; a look-alike domain does not.
  auto vendor = person("Ven", "ven@vendor.io");
  person("Known", "known@vendor.io", 0);
  person("Fake", "x@notvendor.io", 0);
  EXPECT_EQ(profile(vendor).person.is_external, 0);
  auto other = person("Oth", "oth@other.io");
  person("Fake2", "y@xother.io", 0);
  EXPECT_EQ(profile(other).person.is_external, 1);
}

TEST_F(PersonProfile, ProjectsAlertsCalendarAndWorkload) {
  auto id = person("Ann", "ann@customer.com");
  auto both = project("Both");
  auto archived = project("Old", "\"Archived\"");
  auto team_only = project("Team");
  exec("INSERT INTO project_members (project_id, person_id) VALUES (?, ?), (?, ?)", both, id, archived, id);
  team(both, "Ann", "ANN@customer.com", "external");
  team(team_only, "Ann", "ann@customer.com", "external");
  exec("UPDATE projects SET last_activity_at = 5 WHERE id = ?", team_only);
  exec("INSERT INTO relationship_alerts (person_id, alert_type, message, severity, created_at, dismissed_at) VALUES "
       "(?, 'a', 'low', 'low', 9, NULL), (?, 'b', 'crit', 'critical', 1, NULL), (?, 'c', 'gone', 'high', 5, 7)",
       id, id, id);
  event("now", now() - 1'800, now() + 1'800, R"(["ann@customer.com"])");
  event("sub", now(), now() + 3'600, R"(["joann@customer.com"])");
  event("later", now() + 9 * 3'600, now() + 10 * 3'600, R"([{"email":"ann@customer.com"}])");
  auto m = email("m1");
  exec("INSERT INTO email_owner_assignments (email_id, owner_email, status, created_at, updated_at) VALUES "
       "(?, 'Ann@Customer.com', 'assigned', 2, 2), (?, 'ann@customer.com', 'done', 3, 3)",
       m, m);

  auto p = profile(id);
  ASSERT_EQ(p.associated_projects.size(), 2u);
  EXPECT_EQ(p.associated_projects[0].id, team_only);
  EXPECT_EQ(p.associated_projects[1].id, both);
  auto sources = p.associated_projects[1].association_source;
  EXPECT_NE(sources.find("project_members"), std::string::npos);
  EXPECT_NE(sources.find("project_team_members"), std::string::npos);
  ASSERT_EQ(p.alerts.size(), 2u);
  EXPECT_EQ(p.alerts[0].message, "crit");
  ASSERT_TRUE(p.availability);
  EXPECT_EQ(p.availability->busy_minutes_today, 30);
  EXPECT_EQ(p.availability->event_count_today, 1);  // the substring match is not counted
  ASSERT_TRUE(p.availability_14d);
  std::int64_t total = 0;
  for (const auto& d : p.availability_14d->days) total += d.busy_minutes;
  EXPECT_GE(total, 60);  // the later meeting counts here
  EXPECT_EQ(p.availability_14d->days[0].date.size(), 10u);
  ASSERT_EQ(p.assigned_workload.size(), 1u);
  EXPECT_EQ(p.assigned_workload[0].status, "assigned");
  EXPECT_EQ(p.assigned_workload[0].email_subject, "Subject m1");

  auto json = core::json::to_compact(p);
  EXPECT_TRUE(json.starts_with(R"({"person":{"id":)")) << json.substr(0, 40);
}

TEST_F(PersonProfile, CompanyDetailsAndCrmFields) {
  exec("INSERT INTO companies (id, name, type, created_at, updated_at) VALUES (1, 'Acme', 'customer', 1, 1), "
       "(2, 'Empty', 'customer', 1, 1)");
  exec("INSERT INTO company_domains (company_id, domain, created_at) VALUES (1, 'b.com', 1), (1, 'a.com', 1)");
  person("Ann", "ann@a.com");
  exec("UPDATE people SET company_id = 1");
  email("m1", 100, "incoming", "ann@a.com");
  auto c = must(get_company_details(store(), 1));
  EXPECT_EQ(c.company.company_type, "customer");
  EXPECT_EQ(c.domains, (std::vector<std::string>{"a.com", "b.com"}));
  ASSERT_TRUE(c.summary);
  EXPECT_EQ(c.summary->total_touchpoints, 1);
  auto empty = must(get_company_details(store(), 2));
  EXPECT_EQ(empty.summary->total_touchpoints, 0);
  EXPECT_FALSE(empty.summary->last_touch_at);
  EXPECT_TRUE(empty.touchpoints.empty());
  EXPECT_FALSE(get_company_details(store(), 3));

  auto p = project("Deal");
  EXPECT_FALSE(must(get_deal_crm_fields(store(), p)));
  EXPECT_FALSE(must(get_project_close_date(store(), p)));
  auto record = [&](std::string_view id, std::string_view object, std::string_view stage, std::int64_t modified,
                    std::int64_t close) {
    exec("INSERT INTO external_records (source_system, source_object, source_id, stage, close_date, "
         "source_last_modified_at, mapped_project_id, probability, last_seen_at, created_at, updated_at) "
         "VALUES ('salesforce', ?, ?, ?, ?, ?, ?, 'n/a', 1, 1, 1)",
         object, id, stage, close, modified, p);
  };
  record("o1", "opportunity", "Proposal", 10, 1000);
  record("o2", "deal", "Negotiation", 20, 2000);
  record("m1", "matter", "Open", 30, 3000);
  auto fields = must(get_deal_crm_fields(store(), p));
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->stage, "Negotiation");
  EXPECT_FALSE(fields->probability);  // unreadable as a number
  EXPECT_EQ(must(get_project_close_date(store(), p)), 3000);
}

TEST_F(PersonProfile, TeamMembersCopyIntoPeopleOnce) {
  exec("INSERT INTO companies (id, name, type, created_at, updated_at) VALUES (1, 'Us', 'self', 1, 1)");
  exec("INSERT INTO company_domains (company_id, domain, created_at) VALUES (1, 'us.com', 1)");
  auto a = project("A");
  auto b = project("B");
  team(a, "  Sam  ", " Sam@Us.com ", "internal");
  team(b, "Sam", "sam@us.com", "internal");
  team(a, "", "pat@partner.com", "external");
  team(b, "No Address", "  ", "internal");
  person("Old", "old@us.com");
  exec("UPDATE people SET display_name = '' WHERE email = 'old@us.com'");
  team(a, "Old Friend", "OLD@us.com", "\"Internal\"");

  EXPECT_EQ(must(sync_team_members_to_people(store())), 2u);
  EXPECT_EQ(must(sync_team_members_to_people(store())), 0u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM people"), 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM people WHERE email = 'sam@us.com' AND primary_email = 'sam@us.com' "
                  "AND is_external = 0 AND company_id = 1 AND name = 'Sam'"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM people WHERE email = 'pat@partner.com' AND is_external = 1 "
                  "AND display_name = 'pat@partner.com' AND company_id IS NULL"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM people WHERE email = 'old@us.com' AND is_external = 0 "
                  "AND display_name = 'Old' AND primary_email = 'old@us.com'"),
            1);
}

TEST_F(PersonProfile, PrimaryAddressIsTheMostUsedSender) {
  EXPECT_FALSE(must(get_user_primary_email(store())));
  email("a", 1, "outgoing", "Me@Us.com");
  email("b", 1, "outgoing", "Me@Us.com");
  email("c", 1, "outgoing", "alias@us.com");
  email("d", 1, "incoming", "them@x.com");
  email("e", 1, "incoming", "them@x.com");
  email("f", 1, "incoming", "them@x.com");
  EXPECT_EQ(must(get_user_primary_email(store())), "Me@Us.com");
}

}  // namespace
}  // namespace parvix::store
