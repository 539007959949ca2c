#include "parvix/daemon/app.hpp"

#include <array>

#include <fmt/format.h>

#include "parvix/core/logging.hpp"
#include "parvix/core/secret_store.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/daemon/commands.hpp"

namespace parvix::daemon {

std::string_view command_name(const Commands& command) {
  static constexpr std::array<std::string_view, std::variant_size_v<Commands>> kNames{
      "status",          "is-onboarded",   "sync",              "run",               "start",
      "list-companies",  "list-projects",  "stats",             "list-pipelines",    "run-pipeline",
      "submit-feedback", "list-feedback",  "debug-dump-schema", "bootstrap-graph-a", "simulate-prompt",
      "test-proactive",  "classify-stage", "eval-digest",       "eval-obligations"};
  return kNames[command.index()];
}

int not_available(const Cli& cli) {
  fmt::print(stderr, "Error: {} is not available in this build\n", command_name(cli.command));
  return 1;
}

std::string shown(std::string_view text) { return core::unicode::escape_controls(text); }

pipelines::ProcessingMode parse_processing_mode(std::string_view word) {
  std::string lower = core::unicode::to_lower(word);
  if (lower == "llm") return pipelines::ProcessingMode::Llm;
  if (lower == "local_nlp" || lower == "local" || lower == "nlp") return pipelines::ProcessingMode::LocalNlp;
  spdlog::warn("Unknown mode '{}', defaulting to local_nlp", shown(word));
  return pipelines::ProcessingMode::LocalNlp;
}

std::optional<store::ValidatedStore> open_store(const Cli& cli, bool migrate) {
  auto opened = store::ValidatedStore::connect(cli.db_path);
  if (!opened) {
    fmt::print("Store: Connection Failed: {}\n", shown(opened.error().text()));
    return std::nullopt;
  }
  if (migrate) {
    if (auto m = opened->migrate(); !m) {
      fmt::print("Store: Migration Failed: {}\n", shown(m.error().text()));
      return std::nullopt;
    }
  }
  return std::move(*opened);
}

int run(const Cli& cli) {
  core::logging::init_stdout(cli.verbose ? spdlog::level::debug : spdlog::level::info);
  // The daemon reads the secrets the desktop program keeps, never writes them
  // and never waits on an unlock prompt.
  core::secrets::install_platform_secret_store(core::secrets::SecretAccess::ReadOnly);
  return std::visit([&](const auto& command) { return run_command(cli, command); }, cli.command);
}

}  // namespace parvix::daemon
