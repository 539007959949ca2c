#include "parvix/daemon/cli.hpp"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "parvix/core/app_data.hpp"
#include "parvix/core/env.hpp"

namespace parvix::daemon {

int run_cli(int argc, char** argv) {
  CLI::App app{"parvix-daemon: background ingestion, filing and extraction"};
  std::string db_path = core::env::read("PARVIX_DB_PATH").value_or("parvix.db");
  app.add_option("--db-path", db_path, "Database file")->envname("PARVIX_DB_PATH");
  auto* status = app.add_subcommand("status", "Show the daemon's status");
  app.require_subcommand(1);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }
  if (status->parsed()) {
    fmt::print("Database: {}\n", db_path);
    fmt::print("App data folder: {}\n", core::config::get_app_data_dir().string());
  }
  return 0;
}

}  // namespace parvix::daemon
