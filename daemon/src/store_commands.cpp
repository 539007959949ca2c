// status, is-onboarded, the listings, stats, the schema dump and the Graph A
// bootstrap: the subcommands that look at the store.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "parvix/daemon/app.hpp"
#include "parvix/daemon/commands.hpp"
#include "parvix/store/repo_companies.hpp"
#include "parvix/store/repo_projects.hpp"
#include "parvix/store/repo_queries.hpp"
#include "parvix/store/repo_settings.hpp"

namespace parvix::daemon {

int run_command(const Cli& cli, const commands::Status&) {
  fmt::print("Daemon: Running\n");
  auto store = open_store(cli, false);
  if (!store) return 1;
  if (auto ok = store::health_check(*store)) fmt::print("Store: Connected (Health Check OK)\n");
  else fmt::print("Store: Connected but Health Check Failed: {}\n", ok.error().text());
  return 0;
}

int run_command(const Cli& cli, const commands::IsOnboarded&) {
  auto store = open_store(cli, true);
  if (!store) return 1;
  auto onboarded = store::is_onboarded(*store);
  if (!onboarded) fmt::print("Error checking onboarding: {}\n", onboarded.error().text());
  else fmt::print("Onboarded: {}\n", *onboarded ? "Yes" : "No");
  return 0;
}

int run_command(const Cli& cli, const commands::ListCompanies&) {
  auto store = open_store(cli, true);
  if (!store) return 1;
  auto companies = store::list_companies(*store);
  if (!companies) {
    fmt::print("Error: {}\n", companies.error().text());
    return 0;
  }
  fmt::print("Companies ({}):\n", companies->size());
  for (const auto& c : *companies) fmt::print("  [{}] {}\n", c.id, c.name);
  return 0;
}

int run_command(const Cli& cli, const commands::ListProjects&) {
  auto store = open_store(cli, true);
  if (!store) return 1;
  auto projects = store::list_projects(*store);
  if (!projects) {
    fmt::print("Error: {}\n", projects.error().text());
    return 0;
  }
  fmt::print("Projects ({}):\n", projects->size());
  for (const auto& p : *projects) fmt::print("  [{}] {} ({})\n", p.id, p.name, p.code);
  return 0;
}

int run_command(const Cli& cli, const commands::Stats&) {
  if (!open_store(cli, true)) return 1;
  fmt::print("Pipeline Statistics:\n");
  fmt::print("  Emails processed today: -\n");
  fmt::print("  Pending emails: -\n");
  fmt::print("  Auto-tagged: -\n");
  fmt::print("  Queued for review: -\n");
  fmt::print("  Errors: -\n");
  return 0;
}

int run_command(const Cli& cli, const commands::DebugDumpSchema&) {
  spdlog::info("Dumping database schema...");
  auto store = store::ValidatedStore::connect(cli.db_path);
  if (!store) {
    spdlog::error("Failed to connect to store: {}", store.error().text());
    return 1;
  }
  auto conn = store->acquire();
  if (!conn) {
    spdlog::error("Failed to connect to store: {}", conn.error().text());
    return 1;
  }
  auto& db = **conn;
  std::vector<std::string> tables;
  if (auto st = db.prepare("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name")) {
    (void)st->for_each([&](const store::Row& row) -> store::StoreResult<void> {
      if (auto name = row.get<std::string>(0)) tables.push_back(std::move(*name));
      return {};
    });
  }
  fmt::print("\n=== TABLES ===\n");
  for (const auto& table : tables) {
    fmt::print("- {}\n", table);
    // The table name is bound, never pasted into the statement.
    if (auto st = db.prepare("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)", table)) {
      (void)st->for_each([&](const store::Row& row) -> store::StoreResult<void> {
        auto name = row.get_or<std::string>("name", "");
        auto type = row.get_or<std::string>("type", "");
        auto notnull = row.get_or<std::int64_t>("notnull", 0);
        auto dflt = row.get<std::optional<std::string>>("dflt_value");
        auto pk = row.get_or<std::int64_t>("pk", 0);
        fmt::print("    {}: {}{}{}{}\n", name, type, pk > 0 ? " [PK]" : "", notnull > 0 ? " NOT NULL" : "",
                   dflt && *dflt ? " DEFAULT " + **dflt : std::string());
        return {};
      });
    }
    if (auto st = db.prepare("SELECT name, origin, \"unique\" FROM pragma_index_list(?)", table)) {
      bool first = true;
      (void)st->for_each([&](const store::Row& row) -> store::StoreResult<void> {
        if (first) fmt::print("    Indexes:\n");
        first = false;
        fmt::print("      - {} ({}){}\n", row.get_or<std::string>("name", ""), row.get_or<std::string>("origin", ""),
                   row.get_or<std::int64_t>("unique", 0) > 0 ? " [UNIQUE]" : "");
        return {};
      });
    }
  }
  return 0;
}

int run_command(const Cli& cli, const commands::BootstrapGraphA& c) {
  spdlog::info("Bootstrapping Graph A... days={} reset={}", c.days, c.reset);
  auto store = store::ValidatedStore::connect(cli.db_path);
  if (!store) {
    spdlog::error("Failed to connect to store: {}", store.error().text());
    return 1;
  }
  // The Graph A builder is not part of this build: refuse before clearing anything.
  return not_available(cli);
}

}  // namespace parvix::daemon
