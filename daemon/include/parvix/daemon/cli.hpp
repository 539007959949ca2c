#pragma once
// parvix-daemon's command line: two global options and exactly one of nineteen
// subcommands. Parsing either yields a `Cli` or ends with help (status 0) or a
// usage failure (status 2).
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace parvix::daemon {

namespace commands {
struct Status {};
struct IsOnboarded {};
struct Sync {
  std::int32_t days = 7;
  std::string mode = "local_nlp";
};
struct Run {
  std::string mode = "local_nlp";
  std::int32_t days = 7;
  std::int32_t batch_size = 100;
};
struct Start {
  std::string mode = "local_nlp";
  std::uint64_t poll_interval = 60;
  bool run_once = false;
};
struct ListCompanies {};
struct ListProjects {};
struct Stats {};
struct ListPipelines {};
struct RunPipeline {
  std::string pipeline = "p1_rules_first";
  std::int32_t days = 7;
  std::int32_t batch_size = 100;
  bool dry_run = false;
  bool allow_llm = false;
};
struct SubmitFeedback {
  std::string scope_type;
  std::string scope_key;
  std::string event_type;
  std::string payload;
  std::optional<std::string> pipeline_hint;
};
struct ListFeedback {
  std::optional<std::string> scope_type;
  std::optional<std::string> scope_key;
  bool unapplied = false;
};
struct DebugDumpSchema {};
struct BootstrapGraphA {
  std::int64_t days = 365;
  bool reset = false;
};
struct SimulatePrompt {
  std::string rule_id;
  std::string message_id;
  std::optional<std::string> model;
};
struct TestProactive {
  bool force_monday = false;
};
struct ClassifyStage {
  std::optional<std::int64_t> project_id;
  std::uint64_t runs = 1;
};
struct EvalDigest {};
struct EvalObligations {
  std::int64_t project_id = 0;
  std::string vertical = "legal";
};
}  // namespace commands

using Commands =
    std::variant<commands::Status, commands::IsOnboarded, commands::Sync, commands::Run, commands::Start,
                 commands::ListCompanies, commands::ListProjects, commands::Stats, commands::ListPipelines,
                 commands::RunPipeline, commands::SubmitFeedback, commands::ListFeedback, commands::DebugDumpSchema,
                 commands::BootstrapGraphA, commands::SimulatePrompt, commands::TestProactive, commands::ClassifyStage,
                 commands::EvalDigest, commands::EvalObligations>;

struct Cli {
  std::string db_path;
  bool verbose = false;
  Commands command;
};

// Either the parsed command line, or the exit status of a run that ended in
// help or a usage failure (the texts have been written to `out` / `err`).
struct ParseResult {
  std::optional<Cli> cli;
  int exit_status = 0;
};

// `args` holds the arguments after the program name.
ParseResult parse_cli(const std::vector<std::string>& args, std::string& out, std::string& err);

// Runs the command line; answers the process exit status.
int run_cli(int argc, char** argv);

}  // namespace parvix::daemon
