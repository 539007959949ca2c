#include "parvix/daemon/app.hpp"

#include <array>

#include <fmt/format.h>

#include "parvix/core/logging.hpp"

namespace parvix::daemon {

std::string_view command_name(const Commands& command) {
  static constexpr std::array<std::string_view, std::variant_size_v<Commands>> kNames{
      "status",          "is-onboarded",      "sync",           "run",          "start",
      "list-companies",  "list-projects",     "stats",          "list-pipelines", "run-pipeline",
      "submit-feedback", "list-feedback",     "debug-dump-schema", "bootstrap-graph-a", "simulate-prompt",
      "test-proactive",  "classify-stage",    "eval-digest",    "eval-obligations"};
  return kNames[command.index()];
}

int run(const Cli& cli) {
  core::logging::init_stderr(cli.verbose ? spdlog::level::debug : spdlog::level::info);
  if (std::holds_alternative<commands::Status>(cli.command)) {
    fmt::print("Database: {}\n", cli.db_path);
    return 0;
  }
  fmt::print(stderr, "parvix-daemon: {} is not available in this build\n", command_name(cli.command));
  return 1;
}

}  // namespace parvix::daemon
