// The subcommands as a user runs them: the real program on a real database file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "parvix/core/files.hpp"
#include "parvix/daemon/app.hpp"
#include "parvix/daemon/feedback.hpp"
#include "parvix/daemon/secret_lookup.hpp"
#include "parvix/store/repo_companies.hpp"
#include "parvix/store/repo_projects.hpp"
#include "parvix/store/repo_settings.hpp"
#include "parvix/testing/fake_clock.hpp"
#include "parvix/testing/log_capture.hpp"
#include "parvix/testing/scoped_env.hpp"

namespace parvix::daemon {
namespace {

struct Ran {
  int status;
  std::string out;  // standard output
  std::string err;  // standard error
};

Ran run_daemon(const testing::TempDir& dir, const std::string& args) {
  std::string err_file = (dir / "stderr.txt").string();
  std::string cmd = "cd '" + dir.path().string() + "' && " + PARVIX_DAEMON_BIN + " " + args + " 2>'" + err_file + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  Ran r{};
  std::array<char, 4096> buf{};
  while (auto n = std::fread(buf.data(), 1, buf.size(), p)) r.out.append(buf.data(), n);
  int status = ::pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = core::files::read_file(err_file).value_or("");
  return r;
}

TEST(DaemonCommands, StatusCreatesAndChecksTheDatabase) {
  testing::TempDir dir;
  auto r = run_daemon(dir, "status");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Daemon: Running\nStore: Connected (Health Check OK)\n");
  EXPECT_TRUE(std::filesystem::exists(dir / "parvix.db"));

  dir.write("blocked", "");
  auto bad = run_daemon(dir, "--db-path blocked/sub/x.db status");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.out.find("Daemon: Running\nStore: Connection Failed: "), std::string::npos);
}

TEST(DaemonCommands, OnboardingAndListings) {
  testing::TempDir dir;
  // The first start of a new database logs its one-time repairs before the listing.
  EXPECT_TRUE(run_daemon(dir, "list-projects").out.ends_with("\nProjects (0):\n"));
  EXPECT_EQ(run_daemon(dir, "list-companies").out, "Companies (0):\n");
  EXPECT_EQ(run_daemon(dir, "is-onboarded").out, "Onboarded: No\n");
  {
    auto store = store::ValidatedStore::connect(dir / "parvix.db");
    ASSERT_TRUE(store);
    core::Company acme;
    acme.name = "Acme";
    auto company = store::create_company(*store, acme);
    ASSERT_TRUE(company);
    core::Company gone;
    gone.name = "Gone";
    gone.status = "archived";
    ASSERT_TRUE(store::create_company(*store, gone));
    core::Project deal;
    deal.name = "Renewal";
    deal.code = "";
    deal.company_id = *company;
    auto project = store::create_project(*store, deal);
    ASSERT_TRUE(project);
    core::OnboardingSettings settings;
    settings.onboarding_complete = true;
    ASSERT_TRUE(store::save_settings(*store, settings));
  }
  EXPECT_EQ(run_daemon(dir, "list-companies").out, "Companies (1):\n  [1] Acme\n");
  EXPECT_EQ(run_daemon(dir, "list-projects").out, "Projects (1):\n  [1] Renewal ()\n");
  EXPECT_EQ(run_daemon(dir, "is-onboarded").out, "Onboarded: Yes\n");

  auto stats = run_daemon(dir, "stats");
  EXPECT_EQ(stats.out,
            "Pipeline Statistics:\n  Emails processed today: -\n  Pending emails: -\n  Auto-tagged: -\n"
            "  Queued for review: -\n  Errors: -\n");
}

TEST(DaemonCommands, FailedMigrationStopsTheCommand) {
  testing::TempDir dir;
  {
    auto store = store::ValidatedStore::connect(dir / "parvix.db");
    ASSERT_TRUE(store && store->migrate());
    auto conn = store->acquire();
    ASSERT_TRUE(conn);
    ASSERT_TRUE((*conn)->execute("UPDATE schema_migrations SET checksum = x'00' WHERE version = 20260115000000"));
  }
  auto r = run_daemon(dir, "list-projects");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "Store: Migration Failed: Migration error: migration 20260115000000 was previously applied but has been "
            "modified\n");
  EXPECT_EQ(run_daemon(dir, "status").status, 0);  // status never migrates
}

TEST(DaemonCommands, PipelinesAndFeedback) {
  testing::TempDir dir;
  auto list = run_daemon(dir, "list-pipelines");
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.out.find("Available Pipelines:\n"), std::string::npos);
  EXPECT_NE(list.out.find("  - rules_first\n"), std::string::npos);
  EXPECT_NE(list.out.find("  - two_graphs\n"), std::string::npos);

  auto unknown = run_daemon(dir, "run-pipeline --pipeline nope");
  EXPECT_NE(unknown.out.find("Error: Unknown pipeline: nope\nAvailable pipelines: p1_rules_first, p2_two_graphs\n"),
            std::string::npos);

  testing::TempDir fresh;  // feedback never opens the database
  auto bad_scope =
      run_daemon(fresh, "submit-feedback --scope-type Message --scope-key '*' --event-type resolve --payload x");
  EXPECT_EQ(bad_scope.status, 1);
  EXPECT_EQ(bad_scope.out, "Feedback: Submitting feedback event...\n  Scope: Message = *\n  Event: resolve\n");
  EXPECT_EQ(bad_scope.err, "Error: Invalid scope_type\n");
  auto bad_event = run_daemon(fresh, "submit-feedback --scope-type message --scope-key k --event-type resolve --payload x");
  EXPECT_EQ(bad_event.err, "Error: Invalid event_type\n");
  auto ok = run_daemon(fresh, "submit-feedback --scope-type global --scope-key '*' --event-type resolve_issue --payload 'not json'");
  EXPECT_EQ(ok.status, 0);
  EXPECT_NE(ok.out.find("Feedback: Storage not yet implemented - event not persisted\n"), std::string::npos);

  auto listing = run_daemon(fresh, "list-feedback --scope-type a --scope-key b --unapplied");
  EXPECT_EQ(listing.out,
            "Feedback: Listing feedback events...\n  Filter: scope_type = a\n  Filter: scope_key = b\n"
            "  Filter: unapplied only\nFeedback: Storage not yet implemented - no events to display\n");
  EXPECT_FALSE(std::filesystem::exists(fresh / "parvix.db"));
}

TEST(DaemonCommands, SchemaDumpFormat) {
  testing::TempDir dir;
  {
    auto store = store::ValidatedStore::connect(dir / "parvix.db");
    ASSERT_TRUE(store);
    auto conn = store->acquire();
    ASSERT_TRUE(conn);
    ASSERT_TRUE((*conn)->execute_batch(
        "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT NOT NULL DEFAULT 'x', raw);"
        "CREATE UNIQUE INDEX idx_t_name ON t(name);"
        "CREATE TABLE \"odd'); DROP TABLE t; --\" (a);"));
  }
  auto r = run_daemon(dir, "debug-dump-schema");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("\n=== TABLES ===\n"), std::string::npos);
  EXPECT_NE(r.out.find("- t\n    id: INTEGER [PK]\n    name: TEXT NOT NULL DEFAULT 'x'\n    raw: \n"
                       "    Indexes:\n      - idx_t_name (c) [UNIQUE]\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("- odd'); DROP TABLE t; --\n    a: \n"), std::string::npos) << r.out;
}

TEST(DaemonCommands, ProcessingModeWords) {
  testing::LogCapture log;
  EXPECT_EQ(parse_processing_mode("LLM"), pipelines::ProcessingMode::Llm);
  EXPECT_EQ(parse_processing_mode("Local"), pipelines::ProcessingMode::LocalNlp);
  EXPECT_EQ(parse_processing_mode("nlp"), pipelines::ProcessingMode::LocalNlp);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(parse_processing_mode("Fast"), pipelines::ProcessingMode::LocalNlp);
  EXPECT_TRUE(log.contains(spdlog::level::warn, "Unknown mode 'Fast', defaulting to local_nlp"));
}

TEST(SecretLookup, ExactNameThenUpperCase) {
  testing::ScopedEnv env;
  env.set("connector_clio_region", "").set("CONNECTOR_CLIO_REGION", "eu");
  EXPECT_EQ(lookup_env_secret("connector_clio_region"), "");
  env.unset("connector_clio_region");
  EXPECT_EQ(lookup_env_secret("connector_clio_region"), "eu");
  env.set("CONNECTOR_MY_CRM", "tok");
  EXPECT_EQ(lookup_env_secret("connector_my-crm"), "tok");
  env.set("connector_bad", "\xff").unset("CONNECTOR_BAD");
  EXPECT_EQ(lookup_env_secret("connector_bad"), std::nullopt);
  EXPECT_EQ(lookup_env_secret("connector_none_here"), std::nullopt);
}

TEST(FeedbackEvent, CreatedAtDropsTheFraction) {
  testing::FakeClock clock(1'800'000'000);
  clock.advance(std::chrono::milliseconds(900));
  auto e = FeedbackEvent::make(FeedbackScopeType::Global, "*", FeedbackEventType::SuppressThread, "{}", std::nullopt,
                               clock);
  EXPECT_EQ(e.created_at, 1'800'000'000);
  EXPECT_FALSE(e.id);
  EXPECT_FALSE(e.applied);
  EXPECT_FALSE(feedback_scope_from_word("GLOBAL"));
}

}  // namespace
}  // namespace parvix::daemon
