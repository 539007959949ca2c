// The signal ledger, project pulses and scan bookkeeping.
#include <gtest/gtest.h>

#include <numeric>

#include "parvix/store/scans.hpp"
#include "parvix/store/signal_ledger.hpp"
#include "store_rows_fixture.hpp"

namespace parvix::store {
namespace {

using repo_test::must;
using repo_test::must_ok;

class SignalLedger : public repo_test::RowsFixture {
 protected:
  SignalLedgerUpsert entry(std::int64_t project, std::string state) {
    SignalLedgerUpsert e;
    e.project_id = project;
    e.canonical_type = "issue_pricing";
    e.profile = "sales";
    e.polarity = "risk";
    e.state = std::move(state);
    return e;
  }
};

TEST_F(SignalLedger, StateChangesMoveTheirTimesOnly) {
  auto p = project("Acme");
  auto e = entry(p, "open");
  e.subtype = "budget";
  must_ok(upsert_signal_ledger_entry(store(), e, 100));
  e.subtype.reset();
  must_ok(upsert_signal_ledger_entry(store(), e, 200));
  auto rows = must(get_signal_ledger_for_project(store(), p));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].last_changed_at, 100);
  EXPECT_FALSE(rows[0].last_confirmed_at);
  EXPECT_FALSE(rows[0].subtype);  // an absent value clears the column
  EXPECT_EQ(rows[0].updated_at, 200);

  must_ok(upsert_signal_ledger_entry(store(), entry(p, "confirmed"), 300));
  auto r = must(get_signal_ledger_for_project(store(), p))[0];
  EXPECT_EQ(r.last_changed_at, 300);
  EXPECT_EQ(r.last_confirmed_at, 300);
  must_ok(upsert_signal_ledger_entry(store(), entry(p, "confirmed"), 400));
  r = must(get_signal_ledger_for_project(store(), p))[0];
  EXPECT_EQ(r.last_changed_at, 300);
  EXPECT_EQ(r.last_confirmed_at, 400);
  must_ok(upsert_signal_ledger_entry(store(), entry(p, "mitigated"), 500));
  r = must(get_signal_ledger_for_project(store(), p))[0];
  EXPECT_EQ(r.last_changed_at, 500);
  EXPECT_EQ(r.last_confirmed_at, 400);
  EXPECT_EQ(r.first_seen_at, 100);
  EXPECT_EQ(r.created_at, 100);
  EXPECT_EQ(core::json::to_compact(r).substr(0, 60), R"({"id":1,"project_id":1,"canonical_type":"issue_pricing","pro)");
}

TEST_F(SignalLedger, ListIsNewestChangeFirstThenByType) {
  auto p = project("Acme");
  EXPECT_TRUE(must(get_signal_ledger_for_project(store(), p)).empty());
  for (auto [type, at] : {std::pair{"b", 10}, {"a", 10}, {"c", 20}}) {
    auto e = entry(p, "open");
    e.canonical_type = type;
    must_ok(upsert_signal_ledger_entry(store(), e, at));
  }
  auto rows = must(get_signal_ledger_for_project(store(), p));
  std::vector<std::string> types;
  for (const auto& r : rows) types.push_back(r.canonical_type);
  EXPECT_EQ(types, (std::vector<std::string>{"c", "a", "b"}));
}

TEST_F(SignalLedger, PulseIsReplacedInPlace) {
  auto p = project("Acme");
  must_ok(upsert_project_pulse(store(), p, "first", "m1"));
  clock_.set_unix_seconds(clock_.unix_seconds() + 5);
  must_ok(upsert_project_pulse(store(), p, "second", std::nullopt));
  EXPECT_EQ(count("SELECT COUNT(*) FROM project_pulses"), 1);
  EXPECT_EQ(*scalar<std::string>("SELECT pulse_text FROM project_pulses"), "second");
  EXPECT_EQ(count("SELECT COUNT(*) FROM project_pulses WHERE model_id IS NULL"), 1);
  EXPECT_EQ(count("SELECT generated_at FROM project_pulses"), clock_.unix_seconds());
}

TEST_F(SignalLedger, ReprocessScanUpdatesOnlyTheGivenColumns) {
  exec("INSERT INTO reprocess_scans (scan_id, mode, status, total_emails, error, created_at) "
       "VALUES ('s1', 'full', 'queued', 7, 'old', 1)");
  must_ok(update_reprocess_scan(store(), "s1", {}));
  ReprocessScanUpdate u;
  u.status = "running";
  must_ok(update_reprocess_scan(store(), "s1", u));
  EXPECT_EQ(*scalar<std::string>("SELECT status FROM reprocess_scans"), "running");
  EXPECT_EQ(count("SELECT total_emails FROM reprocess_scans"), 7);
  EXPECT_EQ(*scalar<std::string>("SELECT error FROM reprocess_scans"), "old");
  ReprocessScanUpdate v;
  v.project_done = true;
  v.processed_emails = 3;
  v.warnings_json = "[]";
  must_ok(update_reprocess_scan(store(), "s1", v));
  EXPECT_EQ(count("SELECT project_done + processed_emails FROM reprocess_scans"), 4);
}

TEST_F(SignalLedger, IdentifyScanStatusKeepsStartAndClearsError) {
  auto p = project("Acme");
  exec("INSERT INTO project_identify_scans (scan_id, project_id, scope_json, started_at, finished_at, error, "
       "created_at) VALUES ('s', ?, '{}', 50, 60, 'boom', 1)",
       p);
  must_ok(update_project_identify_scan_status(store(), "s", "running", 2, 9, std::nullopt, std::nullopt, std::nullopt));
  EXPECT_EQ(count("SELECT started_at FROM project_identify_scans"), 50);
  EXPECT_EQ(count("SELECT COUNT(*) FROM project_identify_scans WHERE finished_at IS NULL AND error IS NULL"), 1);
  must_ok(update_project_identify_scan_status(store(), "missing", "done", 1, 1, 5, 6, std::nullopt));
}

TEST_F(SignalLedger, ScanTagsMoveMailToTheProjectEvenFromTwoProjects) {
  auto a = project("A");
  auto b = project("B");
  auto c = project("C");
  auto moved = email("m1");
  auto untagged = email("m2");
  auto twice = email("m3");
  auto already = email("m4");
  tag(moved, b);
  tag(twice, b);
  tag(twice, c);
  tag(already, b);
  tag(already, a);
  std::vector<std::int64_t> ids{moved, untagged, twice, already, untagged};
  must_ok(apply_project_tags_from_scan(store(), a, ids));
  must_ok(apply_project_tags_from_scan(store(), a, ids));
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_project_tags"), 4);
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_project_tags WHERE project_id = 1 AND auto_tagged = 0 "
                  "AND reason_code = 'scan_identify'"),
            4);
  must_ok(apply_project_tags_from_scan(store(), a, {}));
}

TEST_F(SignalLedger, ScanTagsOverManyChunksAreOneTransaction) {
  auto a = project("A");
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 1'100; ++i) ids.push_back(email("bulk" + std::to_string(i)));
  must_ok(apply_project_tags_from_scan(store(), a, ids));
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_project_tags WHERE project_id = 1"), 1'100);
  // A failure in the last chunk leaves nothing of the call behind.
  exec("DELETE FROM email_project_tags");
  exec("CREATE TRIGGER refuse_last BEFORE INSERT ON email_project_tags WHEN NEW.email_id = " +
       std::to_string(ids.back()) + " BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto r = apply_project_tags_from_scan(store(), a, ids);
  ASSERT_FALSE(r);
  EXPECT_EQ(count("SELECT COUNT(*) FROM email_project_tags"), 0);
}

}  // namespace
}  // namespace parvix::store
