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
  auto ok = store::health_check(*store);
  if (!ok) {
    fmt::print("Store: Connected but Health Check Failed: {}\n", shown(ok.error().text()));
    return 1;
  }
  fmt::print("Store: Connected (Health Check OK)\n");
  return 0;
}

int run_command(const Cli& cli, const commands::IsOnboarded&) {
  auto store = open_store(cli, true);
  if (!store) return 1;
  auto onboarded = store::is_onboarded(*store);
  if (!onboarded) {
    fmt::print("Error checking onboarding: {}\n", shown(onboarded.error().text()));
    return 1;
  }
  fmt::print("Onboarded: {}\n", *onboarded ? "Yes" : "No");
  return 0;
}

int run_command(const Cli& cli, const commands::ListCompanies&) {
  auto store = open_store(cli, true);
  if (!store) return 1;
  auto companies = store::list_companies(*store);
  if (!companies) {
    fmt::print("Error: {}\n", shown(companies.error().text()));
    return 1;
  }
  fmt::print("Companies ({}):\n", companies->size());
  for (const auto& c : *companies) fmt::print("  [{}] {}\n", c.id, shown(c.name));
  return 0;
}

int run_command(const Cli& cli, const commands::ListProjects&) {
  auto store = open_store(cli, true);
  if (!store) return 1;
  auto projects = store::list_projects(*store);
  if (!projects) {
    fmt::print("Error: {}\n", shown(projects.error().text()));
    return 1;
  }
  fmt::print("Projects ({}):\n", projects->size());
  for (const auto& p : *projects) fmt::print("  [{}] {} ({})\n", p.id, shown(p.name), shown(p.code));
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
    spdlog::error("Failed to connect to store: {}", shown(store.error().text()));
    return 1;
  }
  auto conn = store->acquire();
  if (!conn) {
    spdlog::error("Failed to connect to store: {}", shown(conn.error().text()));
    return 1;
  }
  auto& db = **conn;
  auto failed = [](const store::StoreError& e) {
    spdlog::error("Failed to read the schema: {}", shown(e.text()));
    return 1;
  };
  std::vector<std::string> tables;
  auto listed = db.prepare("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
  if (!listed) return failed(listed.error());
  if (auto r = listed->for_each([&](const store::Row& row) -> store::StoreResult<void> {
        auto name = row.get<std::string>(0);
        if (!name) return std::unexpected(name.error());
        tables.push_back(std::move(*name));
        return {};
      });
      !r)
    return failed(r.error());
  fmt::print("\n=== TABLES ===\n");
  for (const auto& table : tables) {
    fmt::print("- {}\n", shown(table));
    // The table name is bound, never pasted into the statement.
    auto columns = db.prepare("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)", table);
    if (!columns) return failed(columns.error());
    if (auto r = columns->for_each([&](const store::Row& row) -> store::StoreResult<void> {
          auto name = row.get_or<std::string>("name", "");
          auto type = row.get_or<std::string>("type", "");
          auto notnull = row.get_or<std::int64_t>("notnull", 0);
          auto dflt = row.get<std::optional<std::string>>("dflt_value");
          auto pk = row.get_or<std::int64_t>("pk", 0);
          fmt::print("    {}: {}{}{}{}\n", shown(name), shown(type), pk > 0 ? " [PK]" : "",
                     notnull > 0 ? " NOT NULL" : "", dflt && *dflt ? " DEFAULT " + shown(**dflt) : std::string());
          return {};
        });
        !r)
      return failed(r.error());
    auto indexes = db.prepare("SELECT name, origin, \"unique\" FROM pragma_index_list(?)", table);
    if (!indexes) return failed(indexes.error());
    bool first = true;
    if (auto r = indexes->for_each([&](const store::Row& row) -> store::StoreResult<void> {
          if (first) fmt::print("    Indexes:\n");
          first = false;
          fmt::print("      - {} ({}){}\n", shown(row.get_or<std::string>("name", "")),
                     shown(row.get_or<std::string>("origin", "")),
                     row.get_or<std::int64_t>("unique", 0) > 0 ? " [UNIQUE]" : "");
          return {};
        });
        !r)
      return failed(r.error());
  }
  return 0;
}

int run_command(const Cli& cli, const commands::BootstrapGraphA& c) {
  spdlog::info("Bootstrapping Graph A... days={} reset={}", c.days, c.reset);
  auto store = store::ValidatedStore::connect(cli.db_path);
  if (!store) {
    spdlog::error("Failed to connect to store: {}", shown(store.error().text()));
    return 1;
  }
  // The Graph A builder is not part of this build: refuse before clearing anything.
  return not_available(cli);
}

}  // namespace parvix::daemon
