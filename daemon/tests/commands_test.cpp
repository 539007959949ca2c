// The subcommands as a user runs them: the real program on a real database file.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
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
  EXPECT_NE(bad.out.find("blocked/sub/x.db"), std::string::npos) << "the failure names the file: " << bad.out;
}

// A path that is there but is no regular file is refused before SQLite opens
// it, so nothing (a journal) is created beside it.
TEST(DaemonCommands, ADatabasePathThatIsNoFileIsRefused) {
  testing::TempDir dir;
  std::filesystem::create_directory(dir / "folder.db");
  const bool dev_journal_before = std::filesystem::exists("/dev/null-journal");
  for (std::string path : {"folder.db", "/dev/null"}) {
    auto r = run_daemon(dir, "--db-path " + path + " status");
    EXPECT_EQ(r.status, 1) << path;
    EXPECT_NE(r.out.find("Store: Connection Failed: IO error: " + path + " exists and is not a regular file"),
              std::string::npos)
        << r.out;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator{}), 2)
      << "only the folder and the captured error stream";
  if (!dev_journal_before) EXPECT_FALSE(std::filesystem::exists("/dev/null-journal"));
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

  // Text from the database cannot start a new line or drive the terminal.
  {
    auto store = store::ValidatedStore::connect(dir / "parvix.db");
    ASSERT_TRUE(store);
    auto conn = store->acquire();
    ASSERT_TRUE(conn);
    ASSERT_TRUE((*conn)->execute("UPDATE projects SET name = ? WHERE id = 1", std::string_view("Re\nnewal\x1b[2J")));
  }
  EXPECT_EQ(run_daemon(dir, "list-projects").out, "Projects (1):\n  [1] Re\\nnewal\\x1b[2J ()\n");

  auto stats = run_daemon(dir, "stats");
  EXPECT_EQ(stats.out,
            "Pipeline Statistics:\n  Emails processed today: -\n  Pending emails: -\n  Auto-tagged: -\n"
            "  Queued for review: -\n  Errors: -\n");
}

// Rows written by other programs and older versions: a company without
// domains, a settings row with the one-key form of the mail source; and a
// listing that fails reports it with status 1.
TEST(DaemonCommands, ListingsOfRowsInOtherFormsAndFailedListings) {
  testing::TempDir dir;
  ASSERT_EQ(run_daemon(dir, "status").status, 0);
  auto exec = [&](std::string_view sql) {
    auto store = store::ValidatedStore::connect(dir / "parvix.db");
    ASSERT_TRUE(store && store->migrate());
    auto conn = store->acquire();
    ASSERT_TRUE(conn);
    ASSERT_TRUE((*conn)->execute(sql));
  };
  exec("INSERT INTO companies(name,domains,type,created_at,updated_at) VALUES('Acme',NULL,'customer',1,1)");
  auto companies = run_daemon(dir, "list-companies");
  EXPECT_EQ(companies.status, 0);
  EXPECT_EQ(companies.out, "Companies (1):\n  [1] Acme\n");

  exec(R"(INSERT INTO settings(key,value) VALUES('onboarding_settings','{"email_source":{"Gmail":null},"onboarding_complete":true}'))");
  EXPECT_EQ(run_daemon(dir, "is-onboarded").out, "Onboarded: Yes\n");

  exec("UPDATE companies SET created_at = 'not a time'");
  auto failed = run_daemon(dir, "list-companies");
  EXPECT_EQ(failed.status, 1);
  EXPECT_TRUE(failed.out.starts_with("Error: ")) << failed.out;

  auto unknown = run_daemon(dir, "run-pipeline --pipeline nope");
  EXPECT_EQ(unknown.status, 1);
}

// Output that cannot be written fails the run with one line on the error
// stream, never an abort, whether it is long, short or its stream is closed.
TEST(DaemonCommands, UnwritableOutputExitsOne) {
  testing::TempDir dir;
  for (std::string args : {"debug-dump-schema >/dev/full", "list-pipelines >/dev/full", "debug-dump-schema >&-",
                           "list-companies >&-", "--help >/dev/full"}) {
    auto r = run_daemon(dir, args);
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_TRUE(r.err.starts_with("parvix-daemon: error: cannot write the output: ")) << args << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << args << ": " << r.err;
  }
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
  EXPECT_EQ(unknown.status, 1);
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

  auto odd = run_daemon(fresh,
                        "submit-feedback --scope-type global --scope-key \"$(printf 'k\\nForged: line\\033[2J')\" "
                        "--event-type resolve_issue --payload '{}'");
  EXPECT_EQ(odd.status, 0);
  EXPECT_NE(odd.out.find("  Scope: global = k\\nForged: line\\x1b[2J\n"), std::string::npos) << odd.out;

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
