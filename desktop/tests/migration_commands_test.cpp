// The migrations view's commands through the dispatcher, on a real database:
// the confirmation, the run rows that frame every action, forced re-runs, the
// history limits, and actions that wait for each other.
#include <future>

#include <gtest/gtest.h>

#include "parvix/core/hash.hpp"
#include "parvix/desktop/app_config.hpp"
#include "parvix/desktop/bridge.hpp"
#include "parvix/desktop/event_bus.hpp"
#include "parvix/desktop/runtime.hpp"
#include "parvix/desktop/store_state.hpp"
#include "parvix/testing/scoped_env.hpp"
#include "parvix/testing/temp_dir.hpp"

namespace parvix::desktop {
namespace {

struct Answer {
  bool ok = false;
  std::string text;
  json::Value value() const { return json::Value::parse(text); }
};

template <class T>
T must(store::StoreResult<T> r) {
  if (!r) throw std::runtime_error(r.error().message);
  return std::move(*r);
}

constexpr std::string_view kProbeSql =
    "ALTER TABLE projects ADD COLUMN probe_col TEXT;\nCREATE TABLE IF NOT EXISTS probe_t (x INTEGER);";
constexpr std::int64_t kProbeVersion = 99990000000003;

const std::vector<store::EmbeddedMigration>& probe_list() {
  static const auto list = [] {
    std::vector<store::EmbeddedMigration> out(store::embedded_migrations().begin(), store::embedded_migrations().end());
    store::EmbeddedMigration m;
    m.version = kProbeVersion;
    m.description = "probe";
    m.sql = kProbeSql;
    m.checksum = core::sha384(kProbeSql);
    m.file_name = "99990000000003_probe.sql";
    out.push_back(m);
    return out;
  }();
  return list;
}

struct MigrationCommands : ::testing::Test {
  parvix::testing::ScopedHome home;
  parvix::testing::TempDir dir;
  Runtime runtime{4};
  EventBus events;
  AppHandle app{app_config(), runtime, events, [](std::function<void()> fn) { fn(); }};
  Bridge bridge{app, [] {
                  PluginServices s;
                  s.open = [](const std::string&) -> CommandResult<void> { return {}; };
                  s.notify = [](const std::string&, const std::string&) -> CommandResult<void> { return {}; };
                  s.restart = [] {};
                  return s;
                }()};
  std::shared_ptr<StoreState> state;

  void SetUp() override {
    auto s = must(store::ValidatedStore::connect(dir / "parvix.db"));
    ASSERT_TRUE(s.migrate());
    {
      // Start-up's one-time jobs leave their rows; the tests count only their own.
      auto conn = must(s.acquire());
      ASSERT_TRUE(conn->execute("DELETE FROM app_migration_runs"));
    }
    state = std::make_shared<StoreState>(s, probe_list());
    app.states().manage(state);
  }
  ~MigrationCommands() override { runtime.join(); }

  std::future<Answer> call(std::string name, json::Value args = json::Value::object()) {
    auto promise = std::make_shared<std::promise<Answer>>();
    CommandInvocation inv;
    inv.name = std::move(name);
    inv.payload = std::move(args);
    inv.window.label = "main";
    inv.reply = ReplyHandle([promise](bool ok, std::string text) { promise->set_value({ok, std::move(text)}); });
    bridge.invoke(std::move(inv), PageOrigin::Local);
    return promise->get_future();
  }
  Answer call_now(std::string name, json::Value args = json::Value::object()) {
    return call(std::move(name), std::move(args)).get();
  }
  json::Value history(json::Value args = json::Value::object()) {
    auto a = call_now("migrations_run_history", std::move(args));
    EXPECT_TRUE(a.ok) << a.text;
    return a.value();
  }
};

std::string js(std::string_view s) { return json::dump_compact(json::Ordered(std::string(s))); }

TEST_F(MigrationCommands, SingleRunMustBeConfirmedAndWritesNoRow) {
  auto a = call_now("migrations_run_single", {{"version", kProbeVersion}, {"confirmDanger", false}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, js("Single-migration runs are a recovery-only action and must be confirmed"));
  a = call_now("migrations_run_single", {{"version", kProbeVersion}});
  EXPECT_EQ(a.text, js("invalid args `confirmDanger` for command `migrations_run_single`: command "
                       "migrations_run_single missing required key confirmDanger"));
  EXPECT_TRUE(history().empty());
}

TEST_F(MigrationCommands, UnknownVersionIsAFailedRunWithItsRow) {
  auto a = call_now("migrations_run_single", {{"version", 1}, {"confirmDanger", true}});
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.value()["success"], false);
  EXPECT_EQ(a.value()["applied"], json::Value::array());
  EXPECT_EQ(a.value()["error"], "No embedded migration with version 1");
  auto h = history();
  ASSERT_EQ(h.size(), 1u);
  EXPECT_EQ(h[0]["target"], "1");
  EXPECT_EQ(h[0]["target_kind"], "single_migration");
  EXPECT_EQ(h[0]["action"], "run");
  EXPECT_EQ(h[0]["success"], false);
  EXPECT_EQ(h[0]["error_message"], "No embedded migration with version 1");
  EXPECT_EQ(h[0]["app_version"], app_config().version);
  EXPECT_TRUE(h[0]["completed_at"].is_string());
  EXPECT_TRUE(h[0]["triggered_by"].is_null());
}

TEST_F(MigrationCommands, RunAllThenForcedReRun) {
  auto a = call_now("migrations_run_all");
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.value()["success"], true);
  EXPECT_EQ(a.value()["applied"], json::Value::array({kProbeVersion}));
  EXPECT_TRUE(a.value()["error"].is_null());

  a = call_now("migrations_run_all");
  EXPECT_EQ(a.value()["applied"], json::Value::array());

  a = call_now("migrations_run_single", {{"version", kProbeVersion}, {"confirmDanger", true}, {"force", nullptr}});
  EXPECT_EQ(a.value()["success"], false);
  EXPECT_EQ(a.value()["error"],
            "Migration 99990000000003 is already applied successfully \u2014 pass force=true to re-run");

  // Forced: the column is there already and is passed over; the run counts.
  a = call_now("migrations_run_single", {{"version", kProbeVersion}, {"confirmDanger", true}, {"force", true}});
  EXPECT_EQ(a.value()["success"], true) << a.text;
  EXPECT_EQ(a.value()["applied"], json::Value::array({kProbeVersion}));

  auto h = history();
  ASSERT_EQ(h.size(), 4u);
  std::multiset<std::string> kinds;
  for (const auto& row : h) kinds.insert(row["target_kind"].get<std::string>());
  EXPECT_EQ(kinds.count("all_pending"), 2u);
  EXPECT_EQ(kinds.count("single_migration"), 1u);
  EXPECT_EQ(kinds.count("single_migration_force"), 1u);

  auto list = call_now("migrations_list").value();
  EXPECT_EQ(list.back()["version"], kProbeVersion);
  EXPECT_EQ(list.back()["state"], "applied");
}

TEST_F(MigrationCommands, ListShowsOrphansAndSqlPreviewNamesItsFile) {
  {
    auto conn = must(state->store.acquire());
    ASSERT_TRUE(conn->execute("INSERT INTO schema_migrations (version, description, success, checksum, "
                              "execution_time) VALUES (99999999999999, 'newer', 1, x'00', 0)"));
  }
  auto list = call_now("migrations_list").value();
  EXPECT_EQ(list.back()["version"], 99999999999999);
  EXPECT_EQ(list.back()["state"], "orphan_applied");
  EXPECT_EQ(list[list.size() - 2]["state"], "pending");  // the probe

  auto a = call_now("migrations_get_sql", {{"version", 20240101000000}});
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.value()["filename"], "20240101000000_initial_schema.sql");
  a = call_now("migrations_get_sql", {{"version", 1}});
  EXPECT_EQ(a.text, js("No embedded migration with version 1"));
}

TEST_F(MigrationCommands, HistoryLimits) {
  for (int i = 0; i < 3; ++i) {
    auto id = must(state->store.record_migration_run("t" + std::to_string(i), "k", "run", std::nullopt, std::nullopt));
    (void)id;
  }
  EXPECT_EQ(history().size(), 3u);
  EXPECT_EQ(history({{"limit", nullptr}}).size(), 3u);
  EXPECT_EQ(history({{"limit", 0}}).size(), 1u);
  EXPECT_EQ(history({{"limit", -5}}).size(), 1u);
  EXPECT_EQ(history({{"limit", 2}}).size(), 2u);
  EXPECT_EQ(history({{"limit", 100000}}).size(), 3u);
  EXPECT_EQ(history()[0]["target"], "t2");  // newest first
}

TEST_F(MigrationCommands, ActionsRunOneAfterTheOther) {
  std::future<Answer> first, second;
  {
    std::lock_guard held(state->action_lock);
    first = call("migrations_reseed_project_type_prompts");
    second = call("migrations_reseed_actionable_prompts");
    // Neither can record its run while another action holds the lock.
    EXPECT_EQ(first.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    EXPECT_EQ(history().size(), 0u);
  }
  auto a = first.get(), b = second.get();
  EXPECT_EQ(a.value()["success"], true) << a.text;
  EXPECT_EQ(b.value()["success"], true) << b.text;
  auto h = history();
  ASSERT_EQ(h.size(), 2u);
  // Newest first: the later run started only after the earlier completed.
  EXPECT_LE(h[1]["completed_at"].get<std::string>(), h[0]["started_at"].get<std::string>());
  std::set<std::string> targets{h[0]["target"].get<std::string>(), h[1]["target"].get<std::string>()};
  EXPECT_EQ(targets, (std::set<std::string>{"seed:actionable_prompts", "seed:project_type_prompts"}));
  EXPECT_EQ(h[0]["target_kind"], "seed");
  EXPECT_EQ(h[0]["action"], "reseed");
}

}  // namespace
}  // namespace parvix::desktop
