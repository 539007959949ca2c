#include "parvix/daemon/cli.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "parvix/testing/scoped_env.hpp"
#include "parvix/testing/temp_dir.hpp"

namespace parvix::daemon {
namespace {

struct Parsed {
  ParseResult result;
  std::string out, err;
};

Parsed parse(std::vector<std::string> args) {
  Parsed p;
  p.result = parse_cli(args, p.out, p.err);
  return p;
}

template <class C>
C command_of(const std::vector<std::string>& args) {
  auto p = parse(args);
  EXPECT_TRUE(p.result.cli) << p.err;
  if (!p.result.cli) return C{};
  EXPECT_TRUE(std::holds_alternative<C>(p.result.cli->command));
  return std::get<C>(p.result.cli->command);
}

TEST(DaemonCli, DefaultsOfEachSubcommand) {
  auto sync = command_of<commands::Sync>({"sync"});
  EXPECT_EQ(sync.days, 7);
  EXPECT_EQ(sync.mode, "local_nlp");
  auto run = command_of<commands::Run>({"run"});
  EXPECT_EQ(run.batch_size, 100);
  auto start = command_of<commands::Start>({"start"});
  EXPECT_EQ(start.poll_interval, 60u);
  EXPECT_FALSE(start.run_once);
  auto rp = command_of<commands::RunPipeline>({"run-pipeline"});
  EXPECT_EQ(rp.pipeline, "p1_rules_first");
  EXPECT_FALSE(rp.dry_run || rp.allow_llm);
  auto cs = command_of<commands::ClassifyStage>({"classify-stage"});
  EXPECT_FALSE(cs.project_id);
  EXPECT_EQ(cs.runs, 1u);
  auto eo = command_of<commands::EvalObligations>({"eval-obligations", "--project-id", "12"});
  EXPECT_EQ(eo.project_id, 12);
  EXPECT_EQ(eo.vertical, "legal");
  auto bg = command_of<commands::BootstrapGraphA>({"bootstrap-graph-a", "--days=3000000000"});
  EXPECT_EQ(bg.days, 3000000000LL);
  auto sf = command_of<commands::SubmitFeedback>(
      {"submit-feedback", "--scope-type", "project", "--scope-key", "*", "--event-type", "x", "--payload", "{}"});
  EXPECT_FALSE(sf.pipeline_hint);
  auto start2 = command_of<commands::Start>({"start", "--mode", "LLM", "--poll-interval", "+5", "--run-once"});
  EXPECT_EQ(start2.mode, "LLM");
  EXPECT_EQ(start2.poll_interval, 5u);
  EXPECT_TRUE(start2.run_once);
}

TEST(DaemonCli, UsageFailuresExitTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {"-v"},
      {"start", "-v"},
      {"nope"},
      {"--version"},
      {"sync", "--days", "3000000000"},
      {"sync", "--days", "0x10"},
      {"sync", "--days", "1e3"},
      {"classify-stage", "--runs=-1"},
      {"eval-obligations"},
      {"submit-feedback", "--scope-type", "p", "--scope-key", "k", "--event-type", "e"},
      {"sync", "--days", "1", "--days", "2"},
      {"-v", "-v", "status"},
      {"--db-path", "", "status"},
      {"run", "--mode", "\xff"},
      {"stat"},
  };
  for (const auto& args : cases) {
    auto p = parse(args);
    EXPECT_FALSE(p.result.cli) << args[0];
    EXPECT_EQ(p.result.exit_status, 2) << args[0] << (args.size() > 1 ? " " + args[1] : "");
    EXPECT_FALSE(p.err.empty());
  }
}

TEST(DaemonCli, DbPathFromOptionThenEnvironmentThenDefault) {
  testing::ScopedEnv env;
  env.unset("PARVIX_DB_PATH");
  EXPECT_EQ(parse({"status"}).result.cli->db_path, "parvix.db");
  env.set("PARVIX_DB_PATH", "/tmp/env.db");
  EXPECT_EQ(parse({"status"}).result.cli->db_path, "/tmp/env.db");
  EXPECT_EQ(parse({"--db-path", "/tmp/x?y#z.db", "-v", "status"}).result.cli->db_path, "/tmp/x?y#z.db");
  env.set("PARVIX_DB_PATH", "");
  EXPECT_EQ(parse({"status"}).result.exit_status, 2);
}

TEST(DaemonCli, Help) {
  auto top = parse({"--help"});
  EXPECT_EQ(top.result.exit_status, 0);
  EXPECT_NE(top.out.find("Parvix Background Daemon"), std::string::npos);
  EXPECT_NE(top.out.find("debug-dump-schema"), std::string::npos);
  auto sub = parse({"help", "list-projects"});
  EXPECT_EQ(sub.result.exit_status, 0);
  EXPECT_NE(sub.out.find("List all projects"), std::string::npos);
  auto opt = parse({"sync", "--help"});
  EXPECT_EQ(opt.result.exit_status, 0);
  EXPECT_NE(opt.out.find("DAYS"), std::string::npos);
}

int run_binary(const std::string& program, const std::string& args, std::string& output);
int run_binary(const std::string& args, std::string& output) { return run_binary(PARVIX_DAEMON_BIN, args, output); }

int run_binary(const std::string& program, const std::string& args, std::string& output) {
  std::string cmd = program + " " + args + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  std::array<char, 4096> buf{};
  while (auto n = std::fread(buf.data(), 1, buf.size(), p)) output.append(buf.data(), n);
  int status = ::pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Misuses the parser would misread: each names the word at fault, exits 2 and
// opens no database.
TEST(DaemonCli, UsageFailuresNameTheirWord) {
  struct Case {
    std::string args, names;
  };
  const Case cases[] = {
      {"bogus", "unrecognized subcommand 'bogus'"},
      {"stauts", "'stauts'"},
      {"--version", "'--version'"},
      {"-v nosuch", "'nosuch'"},
      {"help status extra", "'extra'"},
      {"help nosuch", "'nosuch'"},
      {"submit-feedback --scope-key --event-type dismiss_issue --scope-type p --payload x", "'--scope-key'"},
      {"sync a b c", "'a', 'b', 'c'"},
      {"run-pipeline --dry-run=false", "'--dry-run'"},
      {"bootstrap-graph-a --reset=yes", "'--reset'"},
      {"start --run-once=1", "'--run-once'"},
      {"--verbose=0 status", "'--verbose'"},
      {"sync --days=+-5", "'+-5'"},
      {"classify-stage --runs=+-1", "'+-1'"},
      {"--db-path --verbose status", "'--db-path'"},
      {"--db-path= status", "--db-path"},
      {"start -v", "'-v'"},
      {"sync --days 1 --days=2", "'--days'"},
      {"\"$(printf 'bo\\ngus')\"", "unrecognized subcommand 'bo\\ngus'"},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(run_binary("cd '" + dir.path().string() + "' && " + PARVIX_DAEMON_BIN, c.args, out), 2) << c.args;
    EXPECT_NE(out.find(c.names), std::string::npos) << c.args << ": " << out;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(DaemonCli, ProcessExitStatuses) {
  std::string out;
  EXPECT_EQ(run_binary("", out), 2);
  EXPECT_NE(out.find("Usage"), std::string::npos);
  out.clear();
  EXPECT_EQ(run_binary("--db-path '' status", out), 2);
  out.clear();
  EXPECT_EQ(run_binary("help list-projects", out), 0);
  EXPECT_NE(out.find("List all projects"), std::string::npos);
}

}  // namespace
}  // namespace parvix::daemon
