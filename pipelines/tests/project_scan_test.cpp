// The project scan: scope, progress, results, failure and cancellation.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "parvix/pipelines/project_scan.hpp"
#include "project_identify_fixture.hpp"

namespace parvix::pipelines::project_scan {
namespace {

class ProjectScan : public project_identify::test::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    orion_ = add_project("Orion");
    exec("INSERT INTO project_identify_scans (scan_id, project_id, scope_json, created_at) "
         "VALUES ('scan-1', ?, '{\"type\":\"all_emails\"}', 1)",
         orion_);
  }

  std::string status() { return scalar<std::string>("SELECT status FROM project_identify_scans").value(); }
  std::int64_t processed() { return scalar<std::int64_t>("SELECT processed_count FROM project_identify_scans").value(); }

  std::int64_t orion_ = 0;
};

TEST_F(ProjectScan, ReportsProgressPerBatchOfFifty) {
  for (int i = 0; i < 120; ++i) add_mail({.subject = i % 2 ? "Orion kickoff" : "Lunch"});
  std::vector<std::pair<std::int32_t, std::string>> progress;
  ScanHooks hooks{[&](std::int32_t n, std::stop_token) { progress.emplace_back(n, status()); }};
  auto outcome = run_scan(store(), "scan-1", orion_, ScanScope{}, {}, hooks);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(*outcome, ScanOutcome::Completed);
  EXPECT_EQ(progress, (std::vector<std::pair<std::int32_t, std::string>>{
                          {50, "running"}, {100, "running"}, {120, "running"}}));
  EXPECT_EQ(status(), "completed");
  EXPECT_EQ(count("SELECT total_count FROM project_identify_scans"), 120);
  EXPECT_EQ(count("SELECT COUNT(*) FROM project_identify_scan_results"), 60);
  EXPECT_EQ(scalar<std::string>("SELECT reason_codes_json FROM project_identify_scan_results LIMIT 1").value(),
            R"(["subject_match","keyword_overlap","semantic_alignment"])");
}

TEST_F(ProjectScan, TimeRangeIncludesBothEndsAndThreadProjectsCount) {
  auto inside = add_mail({.subject = "Lunch", .thread_id = std::string("t"), .received_at = 1000});
  add_mail({.subject = "Lunch", .received_at = 999});
  // The thread's manual tag wins over a newer automatic one to this project.
  auto other = add_project("Vega");
  auto sibling = add_mail({.subject = "x", .thread_id = std::string("t")});
  add_tag(sibling, other, false);
  auto sibling2 = add_mail({.subject = "x", .thread_id = std::string("t")});
  exec("INSERT INTO email_project_tags (email_id, project_id, auto_tagged, reason_code, created_at) "
       "VALUES (?, ?, 1, 'a', ?)",
       sibling2, orion_, kNow);
  ScanScope scope{ScanScope::Kind::TimeRange, 1000, 1000};
  ASSERT_TRUE(run_scan(store(), "scan-1", orion_, scope));
  EXPECT_EQ(count("SELECT total_count FROM project_identify_scans"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM project_identify_scan_results"), 0);  // scored with Vega's thread
  (void)inside;
}

TEST_F(ProjectScan, ScopesReadFromJson) {
  auto range = read_scan_scope(R"({"type":"time_range","start_ts":5,"end_ts":9})");
  ASSERT_TRUE(range);
  EXPECT_EQ(range->end_ts, 9);
  EXPECT_EQ(read_scan_scope(R"({"type":"last_year"})")->kind, ScanScope::Kind::LastYear);
  EXPECT_FALSE(read_scan_scope(R"({"type":"time_range"})"));
  EXPECT_FALSE(read_scan_scope(R"({"type":"everything"})"));
}

TEST_F(ProjectScan, DeletedProjectFailsTheScan) {
  exec("INSERT INTO projects (name, code, status, project_type, created_at, updated_at) "
       "VALUES ('Gone', 'g', 'Archived', 'Project', 1, 1)");
  auto gone = scalar<std::int64_t>("SELECT MAX(id) FROM projects").value();
  {
    ProjectScanManager manager(store());
    manager.start_scan("scan-1", gone, ScanScope{});
  }  // the manager waits for its tasks when it goes
  EXPECT_EQ(status(), "failed");
  EXPECT_EQ(scalar<std::string>("SELECT error FROM project_identify_scans").value(), "Project not found");
}

TEST_F(ProjectScan, CancelStopsTheTask) {
  for (int i = 0; i < 120; ++i) add_mail({.subject = "Orion"});
  std::mutex mu;
  std::condition_variable_any cv;
  bool first_batch = false;
  ScanHooks hooks{[&](std::int32_t, std::stop_token stop) {
    std::unique_lock lock(mu);
    first_batch = true;
    cv.notify_all();
    cv.wait(lock, stop, [] { return false; });  // holds the task until it is cancelled
  }};
  ProjectScanManager manager(store(), hooks);
  manager.start_scan("scan-1", orion_, ScanScope{});
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return first_batch; });
  }
  EXPECT_TRUE(manager.is_running("scan-1"));
  EXPECT_TRUE(manager.cancel_scan("scan-1"));
  EXPECT_FALSE(manager.is_running("scan-1"));
  EXPECT_FALSE(manager.cancel_scan("scan-1"));
  EXPECT_EQ(processed(), 50);
  EXPECT_EQ(status(), "running");
  EXPECT_EQ(count("SELECT COUNT(*) FROM project_identify_scan_results"), 50);
}

}  // namespace
}  // namespace parvix::pipelines::project_scan
