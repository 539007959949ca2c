// The program's life beside its windows: hide and quit, exit requests, the
// sidecar stop, deep links and their redacted log lines, the reveal of the
// main window, the ordered services and their switches, the boot work, the
// tray's items, marks and badge, and the environment switch.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "command_harness.hpp"
#include "parvix/core/env.hpp"
#include "parvix/desktop/background_services.hpp"
#include "parvix/desktop/cloud_config.hpp"
#include "parvix/desktop/lifecycle.hpp"
#include "parvix/desktop/setup_hook.hpp"
#include "parvix/desktop/store_state.hpp"
#include "parvix/desktop/telemetry_capture.hpp"
#include "parvix/desktop/tray.hpp"
#include "parvix/pipelines/chat_retrieval_switches.hpp"
#include "parvix/store/repo_settings.hpp"
#include "parvix/testing/log_capture.hpp"
#include "parvix/testing/scoped_env.hpp"
#include "parvix/testing/temp_dir.hpp"

namespace parvix::desktop {
namespace {

using parvix::testing::LogCapture;
using parvix::testing::ScopedEnv;
using parvix::testing::TempDir;

// Windows that record what was asked of them.
class FakeWindows final : public WindowHost {
 public:
  std::mutex mu;
  std::map<std::string, bool, std::less<>> visible{{"main", true}, {"tag-prompt", false}};
  std::vector<std::string> calls;

  void record(std::string c) {
    std::lock_guard lock(mu);
    calls.push_back(std::move(c));
  }
  std::vector<std::string> seen() {
    std::lock_guard lock(mu);
    return calls;
  }
  bool has(std::string_view label) {
    std::lock_guard lock(mu);
    return visible.contains(label);
  }
  bool set(std::string_view label, bool v, std::string call) {
    if (!has(label)) return false;
    std::lock_guard lock(mu);
    visible[std::string(label)] = v;
    calls.push_back(std::move(call));
    return true;
  }
  bool show(std::string_view l) override { return set(l, true, "show " + std::string(l)); }
  bool hide(std::string_view l) override { return set(l, false, "hide " + std::string(l)); }
  bool focus(std::string_view l) override { return set(l, true, "focus " + std::string(l)); }
  bool minimize(std::string_view l) override { return set(l, true, "minimize " + std::string(l)); }
  bool maximize(std::string_view l) override { return set(l, true, "maximize " + std::string(l)); }
  bool set_title(std::string_view l, std::string_view t) override {
    return set(l, true, "title " + std::string(l) + " " + std::string(t));
  }
  bool run_script(std::string_view l, std::string_view s) override {
    if (!has(l)) return false;
    record("script " + std::string(l) + " " + std::string(s));
    return true;
  }
  std::optional<bool> is_visible(std::string_view l) override {
    std::lock_guard lock(mu);
    auto it = visible.find(l);
    if (it == visible.end()) return std::nullopt;
    return it->second;
  }
  std::optional<std::string> title(std::string_view) override { return std::nullopt; }
  std::optional<bool> is_maximized(std::string_view) override { return std::nullopt; }
  std::optional<std::pair<int, int>> inner_size(std::string_view) override { return std::nullopt; }
  bool toggle_maximize(std::string_view) override { return false; }
  std::optional<std::string> query(std::string_view, std::string_view) override { return std::nullopt; }
  std::optional<int> outer_width(std::string_view) override { return std::nullopt; }
  bool move(std::string_view l, int x, int y) override {
    record("move " + std::string(l) + " " + std::to_string(x) + "," + std::to_string(y));
    return has(l);
  }
  std::optional<int> primary_monitor_width() override { return 2880; }
};

// A program whose main loop is the calling thread, with fake windows and a
// record of the events it emits and of how its loop was asked to end.
struct Program : desktop::testing::CommandHarness {
  FakeWindows windows;
  std::shared_ptr<Lifecycle> life = std::make_shared<Lifecycle>();
  std::vector<int> quit_codes;
  std::function<void(std::function<void(bool)>)> answer_quit;
  std::mutex events_mu;
  std::vector<std::pair<std::string, std::string>> emitted;

  Program() {
    app.set_windows(&windows);
    life->quit_loop = [this](int code) { quit_codes.push_back(code); };
    life->ask_quit = [this](std::function<void(bool)> answer) {
      if (answer_quit) answer_quit(std::move(answer));
    };
    app.states().manage(life);
    events.subscribe([this](const Event& e) {
      std::lock_guard lock(events_mu);
      emitted.emplace_back(e.name, e.payload_json);
    });
  }
  ~Program() { app.set_windows(nullptr); }
  std::vector<std::pair<std::string, std::string>> events_seen() {
    std::lock_guard lock(events_mu);
    return emitted;
  }
};

TEST(Lifecycle, CloseHidesWithATrayAndQuitsWithoutOne) {
  LogCapture log;
  Program p;
  p.life->tray_present = true;
  llama_cpp_ipc::set_window_hidden(false);
  on_window_close_requested(p.app, "main");
  on_window_close_requested(p.app, "tag-prompt");
  EXPECT_EQ(p.windows.is_visible("main"), false);
  EXPECT_TRUE(llama_cpp_ipc::window_hidden());
  EXPECT_TRUE(p.quit_codes.empty());
  on_window_focused("main");
  EXPECT_FALSE(llama_cpp_ipc::window_hidden());
  EXPECT_EQ(log.count("llama_cpp: window visibility changed"), 2u);  // only changes are logged

  // The application menu: the exact ids only.
  on_menu_item(p.app, "menu_close_to_tray ");
  on_menu_item(p.app, "Menu_close_to_tray");
  EXPECT_FALSE(llama_cpp_ipc::window_hidden());
  p.windows.show("main");
  on_menu_item(p.app, "menu_close_to_tray");
  EXPECT_EQ(p.windows.is_visible("main"), false);
  EXPECT_TRUE(llama_cpp_ipc::window_hidden());

  // No tray host: closing the main window ends the program; Ctrl+Q minimises
  // instead of hiding into nothing; a secondary window is still hidden.
  p.life->tray_present = false;
  p.windows.show("main");
  on_menu_item(p.app, "menu_close_to_tray");
  EXPECT_EQ(p.windows.seen().back(), "minimize main");
  on_window_close_requested(p.app, "tag-prompt");
  EXPECT_EQ(p.windows.seen().back(), "hide tag-prompt");
  on_window_close_requested(p.app, "main");
  EXPECT_EQ(p.quit_codes, std::vector<int>{0});
  EXPECT_TRUE(log.contains("App exit requested code=0 restart=false"));
}

TEST(Lifecycle, QuitAsksAndEitherEndsOrHides) {
  LogCapture log;
  Program p;
  p.life->tray_present = true;
  std::vector<std::function<void(bool)>> pending;
  p.answer_quit = [&](std::function<void(bool)> a) { pending.push_back(std::move(a)); };

  // Two questions at once are answered each by itself.
  confirm_and_quit(p.app);
  on_menu_item(p.app, "menu_quit_completely");
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_TRUE(p.quit_codes.empty());
  pending[0](false);  // Keep Running
  EXPECT_EQ(p.windows.is_visible("main"), false);
  EXPECT_TRUE(p.quit_codes.empty());
  pending[1](true);  // Quit Parvix
  EXPECT_EQ(p.quit_codes, std::vector<int>{0});
  on_app_exiting("RunEvent::Exit");
  auto lines = log.lines();
  auto at = [&](std::string_view text) {
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].text.find(text) != std::string::npos) return static_cast<long>(i);
    return -1L;
  };
  ASSERT_GE(at("App exit requested code=0 restart=false"), 0);
  EXPECT_GT(at("App exiting"), at("App exit requested"));

  request_exit(p.app, kRestartExitCode);
  EXPECT_TRUE(log.contains("App exit requested code=2147483647 restart=true"));
  EXPECT_EQ(quit_message(),
            "Email processing, connector imports and deal analysis all stop when Parvix quits.\n\nChoose Keep Running "
            "to close the window instead — Parvix keeps working from the menu bar.");
}

TEST(Lifecycle, SidecarsStopAtExitUnlessKeptByTheSwitch) {
  auto spawn_sleeper = [] {
    pid_t pid = fork();
    if (pid == 0) {
      execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  };
  LogCapture log;
  ScopedEnv env;
  pid_t kept = spawn_sleeper();
  llama_cpp_ipc::track_sidecar(kept);
  env.set("PARVIX_LLAMA_EXIT_KILL", " 0 ");
  EXPECT_EQ(llama_cpp_ipc::stop_sidecars_for_exit("RunEvent::Exit"), 0u);
  EXPECT_EQ(::kill(kept, 0), 0);
  env.unset("PARVIX_LLAMA_EXIT_KILL");
  { SidecarExitGuard guard; }
  int status = 0;
  ASSERT_EQ(waitpid(kept, &status, 0), kept);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(log.contains("llama_cpp: app exiting — stopped the llama-server sidecar killed=1 trigger=cleanup_before_exit"));
}

TEST(DeepLinks, LoggedRedactedAndOfferedInOrder) {
  for (auto [url, logged] : std::vector<std::pair<std::string, std::string>>{
           {"parvix://deals/k", "parvix://deals/k"},
           {"parvix://oauth/salesforce?code=abc&state=xyz", "parvix://oauth/salesforce?[redacted]"},
           {"parvix://deals/k#token=1", "parvix://deals/k#[redacted]"},
           {"https://ann:pw@host.example/p?q=1#f", "https://[redacted]@host.example/p?[redacted]#[redacted]"},
           {"parvix://oauth/salesforce?error=denied#x", "parvix://oauth/salesforce?[redacted]#[redacted]"}})
    EXPECT_EQ(redact_url_for_log(url), logged) << url;

  LogCapture log;
  Program p;
  p.windows.hide("main");
  listen_for_deep_links(p.app);
  p.events.emit("deep-link://new-url",
                json::Value::parse(R"(["parvix://deals/k?code=secret1","parvix://oauth/salesforce?code=secret2&state=s"])"));
  auto lines = log.lines();
  std::vector<std::string> received;
  for (const auto& l : lines)
    if (l.text.starts_with("Deep link received")) received.push_back(l.text);
  EXPECT_EQ(received, (std::vector<std::string>{"Deep link received url=parvix://deals/k?[redacted]",
                                                "Deep link received url=parvix://oauth/salesforce?[redacted]"}));
  for (const auto& l : lines) EXPECT_EQ(l.text.find("secret"), std::string::npos) << l.text;
  EXPECT_EQ(p.windows.is_visible("main"), true);  // the deal link brought the window forward
  EXPECT_TRUE(log.contains(spdlog::level::warn, "No pending Salesforce OAuth receiver"));

  // Payloads that are not a list of URLs are ignored whole.
  for (const char* bad : {R"("parvix://deals/k")", R"(["parvix://deals/k", 3])", R"(["not a url"])", "null"}) {
    p.events.emit("deep-link://new-url", json::Value::parse(bad));
    EXPECT_EQ(log.count("Deep link received"), 2u) << bad;
  }
}

TEST(Reveal, MaximisesOnceReadyOrAfterTheBound) {
  Program p;
  std::mutex lines_mu;
  std::vector<std::string> lines;
  auto line = [&](const std::string& l) {
    std::lock_guard lock(lines_mu);
    lines.push_back(l);
  };
  auto lines_seen = [&] {
    std::lock_guard lock(lines_mu);
    return lines;
  };

  // The front end is ready before the bound: the waiter sees the signal.
  std::promise<void> waiting;
  title_and_reveal_main_window(
      p.app,
      [&](std::shared_future<void> ready, std::chrono::milliseconds bound) {
        EXPECT_EQ(bound, std::chrono::milliseconds(500));
        waiting.set_value();
        ready.wait();
        return true;
      },
      line);
  waiting.get_future().wait();
  p.events.emit("ui-ready", json::Value());
  p.events.emit("ui-ready", json::Value());  // a second one changes nothing
  p.runtime.join();
  EXPECT_EQ(lines_seen(), (std::vector<std::string>{"[WINDOW DEBUG] ui-ready received, maximize() starting...",
                                                     "[WINDOW DEBUG] maximize() returned Ok"}));
  auto calls = p.windows.seen();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "maximize main"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "title main Jorv Parvix v" + app_config().version), 1);
}

TEST(Reveal, TimesOutAndStillMaximises) {
  Program p;
  std::vector<std::string> lines;
  title_and_reveal_main_window(
      p.app, [](std::shared_future<void>, std::chrono::milliseconds) { return false; },
      [&](const std::string& l) { lines.push_back(l); });
  p.runtime.join();
  EXPECT_EQ(lines, (std::vector<std::string>{"[WINDOW DEBUG] ui-ready timed out after 500ms; maximize() anyway",
                                             "[WINDOW DEBUG] maximize() returned Ok"}));
  p.events.emit("ui-ready", json::Value());  // the listener is gone
  EXPECT_EQ(main_window_title("2.0.0-beta.1"), "Jorv Parvix v2.0.0-beta.1");

  // Without a main window nothing is started.
  Program bare;
  bare.app.set_windows(nullptr);
  std::vector<std::string> bare_lines;
  title_and_reveal_main_window(bare.app, default_ready_wait(), [&](const std::string& l) { bare_lines.push_back(l); });
  bare.runtime.join();
  EXPECT_EQ(bare_lines, std::vector<std::string>{"[WINDOW DEBUG] Could not find main window!"});
}

TEST(Resources, BundledRuntimesOnlyWhenTheirMarkersExist) {
  TempDir dir("parvix-resources");
  ScopedEnv env;
  env.unset("PARVIX_FOUNDRY_CORE_PATH").set(std::string(kEmbeddingCacheVariable), "/inherited");
  use_bundled_runtimes(dir.path());
  EXPECT_EQ(core::env::read(kEmbeddingCacheVariable), "/inherited");
  EXPECT_FALSE(core::env::read("PARVIX_FOUNDRY_CORE_PATH"));

  auto embeddings = dir.path() / "resources" / "embeddings";
  std::filesystem::create_directories(embeddings / kEmbeddingModelCacheFolder / "refs");
  std::ofstream(embeddings / kEmbeddingModelCacheFolder / "refs" / "main") << "abc";
  auto foundry = dir.path() / "resources" / "foundry";
  std::filesystem::create_directories(foundry);
  std::ofstream(foundry / "Microsoft.AI.Foundry.Local.Core.dll") << "x";
  use_bundled_runtimes(dir.path());
  EXPECT_EQ(core::env::read(kEmbeddingCacheVariable), embeddings.string());
  EXPECT_EQ(core::env::read("PARVIX_FOUNDRY_CORE_PATH"), foundry.string());
}

// A program with a migrated store and a cloud state, as start-up leaves it.
struct StartedProgram : Program {
  TempDir dir{"parvix-started"};
  ScopedEnv env;
  std::shared_ptr<StoreState> state;
  StartedProgram() {
    env.set("HOME", dir.path().string());
    auto s = store::ValidatedStore::connect(dir.path() / "parvix.db");
    EXPECT_TRUE(s && s->migrate());
    state = std::make_shared<StoreState>(std::move(*s));
    app.states().manage(state);
    app.states().manage(CloudSyncState::create());
    app.states().manage(std::make_shared<TrayRegistry>());
  }
};

TEST(Services, StartInTheirOrderWithTheirSwitches) {
  LogCapture log;
  StartedProgram p;
  p.env.set("PARVIX_CLOUD_DEAL_SYNC", " off ").set("PARVIX_CLOUD_ALERTS", "OFF").set("PARVIX_DEAL_DRAFTS", "false")
      .unset("PARVIX_DEAL_NOTIFY_LOCAL").set("PARVIX_FLEET_HEARTBEAT", "yes");
  (void)telemetry::take_capture_rx();  // taken before set-up: no drain, nothing said
  auto rows = start_background_services(p.app);
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "verdict_refresher", "cloud_deal_sync", "cloud_alerts", "deal_draft_executor",
                      "deal_notify_sender", "snapshot_watcher", "feature_profile_sync", "org_baseline_sync",
                      "telemetry_capture_drain", "telemetry_auto_submit", "debug_snapshot", "fleet_heartbeat",
                      "daemon_manager_init", "sidecar_exit_guard", "llama_cpp_autostart", "sync_document_startup",
                      "drain_pending_panics", "scheduled_cloud_sync", "cache_maintenance", "team_vector_policy",
                      "team_vector_outbox", "connector_scheduler", "token_refresh_startup"}));
  EXPECT_EQ(log.count("cloud_deal_sync: disabled by PARVIX_CLOUD_DEAL_SYNC"), 1u);
  EXPECT_FALSE(log.contains("cloud_alerts: disabled"));  // "OFF" is not off
  EXPECT_TRUE(log.contains("cloud_alerts: not available in this build"));
  EXPECT_EQ(log.count("deal drafts: disabled by PARVIX_DEAL_DRAFTS"), 1u);
  EXPECT_FALSE(log.contains("deal_notify_sender"));
  EXPECT_FALSE(log.contains("fleet heartbeat"));
  EXPECT_FALSE(log.contains("telemetry capture drain"));
  EXPECT_NE(p.app.states().get<SidecarExitGuard>(), nullptr);

  for (auto [value, on, off] : std::vector<std::tuple<const char*, bool, bool>>{
           {" off ", false, true}, {"OFF", false, false}, {"0", false, true}, {"false", false, true},
           {"1", true, false},     {" on", true, false},  {"TRUE", false, false}, {"yes", false, false}}) {
    p.env.set("PARVIX_X_SWITCH", value);
    EXPECT_EQ(service_switch_on("PARVIX_X_SWITCH"), on) << value;
    EXPECT_EQ(service_switch_off("PARVIX_X_SWITCH"), off) << value;
  }
}

TEST(Services, BootWorkRunsOnlyAfterTheTrayWasBuilt) {
  for (bool tray_fails : {true, false}) {
    LogCapture log;
    StartedProgram p;
    SetupSteps steps;
    steps.ready_wait = [](std::shared_future<void>, std::chrono::milliseconds) { return false; };
    steps.debug_line = [](const std::string&) {};
    steps.resources = p.dir.path();
    steps.build_tray = [&]() -> std::expected<void, std::string> {
      if (tray_fails) return std::unexpected(std::string("no icon"));
      return {};
    };
    auto r = run_setup_hook(p.app, std::move(steps));
    p.runtime.join();
    EXPECT_EQ(r.has_value(), !tray_fails);
    EXPECT_EQ(log.contains("tag_cleanup:"), !tray_fails) << tray_fails;
    auto conn = p.state->store.acquire();
    ASSERT_TRUE(conn);
    auto marker = (*conn)->query_one<std::int64_t>(
        "SELECT COUNT(*) FROM app_migration_runs WHERE target = 'shortname_substring_tag_cleanup_v1'");
    EXPECT_EQ(marker.value_or(-1) > 0, !tray_fails) << tray_fails;
  }
}

TEST(Tray, ItemsMarksAndBadge) {
  CloudConfig c;
  EXPECT_EQ(initial_env_marks(c), (EnvMarks{.local = true}));
  c.enabled = true;
  c.env_mode = "prod";
  EXPECT_EQ(initial_env_marks(c), (EnvMarks{.prod = true}));
  c.env_mode = "dev";
  EXPECT_EQ(initial_env_marks(c), (EnvMarks{.dev = true}));
  c.env_mode = "staging";
  EXPECT_EQ(initial_env_marks(c), EnvMarks{});
  for (auto [count, tooltip, title] : std::vector<std::tuple<std::int64_t, std::string, std::string>>{
           {-2, "Parvix", ""}, {0, "Parvix", ""}, {1, "Parvix (1 new insights)", "1"}, {3, "Parvix (3 new insights)", "3"}}) {
    EXPECT_EQ(badge_tooltip(count), tooltip);
    EXPECT_EQ(badge_title(count), title);
  }

  StartedProgram p;
  p.windows.hide("main");
  on_tray_menu_item(p.app, "tasks", nullptr);
  auto calls = p.windows.seen();
  EXPECT_EQ(calls.back(), "script main window.location.hash = '#/tasks'");
  EXPECT_EQ(p.windows.is_visible("main"), true);
  on_tray_menu_item(p.app, "sync", nullptr);
  on_tray_menu_item(p.app, "snooze", nullptr);
  auto ev = p.events_seen();
  ASSERT_GE(ev.size(), 2u);
  EXPECT_EQ(ev[ev.size() - 2], (std::pair<std::string, std::string>{"tray-sync", "null"}));
  EXPECT_EQ(ev.back(), (std::pair<std::string, std::string>{"tray-snooze", "null"}));
  EnvMarks marks;
  p.app.states().manage(std::make_shared<EnvironmentSwitch>());
  on_tray_menu_item(p.app, "env_dev", [&](const EnvMarks& m) { marks = m; });
  EXPECT_EQ(marks, (EnvMarks{.dev = true}));
  p.runtime.join();
  EXPECT_TRUE(cloud_sync_config::load_cloud_config().enabled);
}

struct RecordingIcon final : TrayIcon {
  std::vector<std::string> calls;
  std::expected<void, std::string> set_tooltip(const std::string& t) override {
    calls.push_back("tooltip " + t);
    return {};
  }
  std::expected<void, std::string> set_title(const std::string& t) override {
    calls.push_back("title " + t);
    return {};
  }
};

TEST(Tray, BadgeAndInsightWindowCommands) {
  Program p;
  // No tray icon: nothing changes and the answer is null.
  EXPECT_EQ(p.call("update_tray_badge", {{"count", 3}}).text, "null");
  auto trays = std::make_shared<TrayRegistry>();
  auto icon = std::make_shared<RecordingIcon>();
  trays->add(std::string(kMainTrayId), icon);
  p.app.states().manage(trays);
  EXPECT_EQ(p.call("update_tray_badge", {{"count", 3}}).text, "null");
  EXPECT_EQ(p.call("update_tray_badge", {{"count", 0}}).text, "null");
  EXPECT_EQ(icon->calls, (std::vector<std::string>{"tooltip Parvix (3 new insights)", "title 3", "tooltip Parvix",
                                                   "title "}));

  auto shown = p.call("show_insight_tray_window", {{"insight", {{"id", 1}, {"content", "x"}}}});
  EXPECT_FALSE(shown.ok);
  EXPECT_EQ(shown.text, "\"Insight alert window not found\"");
  EXPECT_EQ(p.call("hide_insight_tray_window").text, "null");
  for (const auto& [name, payload] : p.events_seen()) EXPECT_NE(name, "insight-alert-show");

  // With the window: placed at the top right of the primary monitor, shown,
  // then the card is broadcast unchanged.
  p.windows.visible["insight-alert"] = false;
  auto card = json::Value::parse(R"({"id":"i1","insight_type":"risk","content":"c","project_id":7})");
  EXPECT_EQ(p.call("show_insight_tray_window", {{"insight", card}}).text, "null");
  auto calls = p.windows.seen();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "move insight-alert 2464,28"), calls.end());  // 2880 - 400 - 16
  EXPECT_EQ(p.windows.is_visible("insight-alert"), true);
  auto ev = p.events_seen();
  ASSERT_FALSE(ev.empty());
  EXPECT_EQ(ev.back().first, "insight-alert-show");
  EXPECT_EQ(json::Value::parse(ev.back().second), card);
  EXPECT_EQ(p.call("hide_insight_tray_window").text, "null");
  EXPECT_EQ(p.windows.is_visible("insight-alert"), false);
}

// The environment switch with a sign-in that says what the test wants.
struct SwitchCase : StartedProgram {
  std::expected<bool, std::string> activated = true;
  int cleared = 0;
  EnvironmentSwitch sw{ActivationAccess{
      [this](const store::ValidatedStore&) { return activated; },
      [this](const store::ValidatedStore&) { ++cleared; }}};

  void write_config(bool enabled, std::string mode) {
    CloudConfig c = CloudConfig::defaults();
    c.enabled = enabled;
    c.env_mode = std::move(mode);
    ASSERT_TRUE(cloud_sync_config::save_cloud_config(c));
  }
};

TEST(EnvironmentSwitch, ChangesCheckTheSignInAndTellTheWindow) {
  {
    LogCapture log;
    SwitchCase s;
    s.write_config(true, "dev");
    s.sw.run(s.app, "env_prod");
    auto c = cloud_sync_config::load_cloud_config();
    EXPECT_TRUE(c.enabled);
    EXPECT_EQ(c.env_mode, "prod");
    EXPECT_EQ(s.app.states().get<CloudSyncState>()->config.get(), c);
    EXPECT_TRUE(log.contains("Environment changed from dev to prod. Checking token validity..."));
    EXPECT_TRUE(log.contains("Token remains valid in new environment prod."));
    EXPECT_EQ(s.cleared, 0);
    EXPECT_EQ(s.events_seen().back(), (std::pair<std::string, std::string>{"tray-env-toggled", "\"prod\""}));
  }
  {
    // A definite "not activated" signs the device out.
    LogCapture log;
    SwitchCase s;
    s.write_config(true, "dev");
    s.activated = false;
    s.sw.run(s.app, "env_prod");
    EXPECT_TRUE(log.contains(spdlog::level::warn, "Token invalid for environment prod. Clearing activation state."));
    EXPECT_EQ(s.cleared, 1);
  }
  {
    // A sign-in that cannot be read is kept.
    LogCapture log;
    SwitchCase s;
    s.write_config(false, "prod");
    s.activated = std::unexpected(std::string("keychain locked"));
    s.sw.run(s.app, "env_dev");
    EXPECT_EQ(s.cleared, 0);
    EXPECT_FALSE(log.contains("Clearing activation state"));
    EXPECT_TRUE(log.contains("keeping the activation state error=keychain locked"));
  }
  {
    // Local keeps the mode and sends its own event; the same mode again checks nothing.
    LogCapture log;
    SwitchCase s;
    s.write_config(true, "dev");
    s.sw.run(s.app, "env_local");
    auto c = cloud_sync_config::load_cloud_config();
    EXPECT_FALSE(c.enabled);
    EXPECT_EQ(c.env_mode, "dev");
    EXPECT_EQ(s.events_seen().back(), (std::pair<std::string, std::string>{"tray-toggle-local", "null"}));
    s.sw.run(s.app, "env_dev");
    EXPECT_TRUE(cloud_sync_config::load_cloud_config().enabled);
    EXPECT_FALSE(log.contains("Checking token validity"));
    EXPECT_EQ(s.events_seen().back(), (std::pair<std::string, std::string>{"tray-env-toggled", "\"dev\""}));

    // No main window: the choice is carried out, nothing is sent.
    auto before = s.events_seen().size();
    s.app.set_windows(nullptr);
    s.sw.run(s.app, "env_prod");
    EXPECT_EQ(cloud_sync_config::load_cloud_config().env_mode, "prod");
    EXPECT_EQ(s.events_seen().size(), before);
  }
}

TEST(EnvironmentSwitch, OverlappingChoicesEndWithTheLast) {
  SwitchCase s;
  s.write_config(true, "dev");
  std::vector<std::string> choices{"env_prod", "env_local", "env_dev", "env_prod", "env_local", "env_dev", "env_prod"};
  for (const auto& c : choices) s.sw.start(s.app, c);
  s.runtime.join();
  auto c = cloud_sync_config::load_cloud_config();
  EXPECT_TRUE(c.enabled);
  EXPECT_EQ(c.env_mode, "prod");
  EXPECT_EQ(s.app.states().get<CloudSyncState>()->config.get(), c);
}

}  // namespace
}  // namespace parvix::desktop

namespace parvix::desktop {
namespace {

TEST(StartupSettings, ChatDeepContextDefaultFollowsTheSalesEdition) {
  namespace retrieval = pipelines::chat::retrieval;
  for (auto [business, sales_switch, derived] : std::vector<std::tuple<const char*, const char*, bool>>{
           {"sales", "1", true}, {"legal", "1", false}, {"sales", nullptr, false}}) {
    StartedProgram p;
    p.env.unset("PARVIX_SALES_EDITION");
    if (sales_switch) p.env.set("PARVIX_CHAT_DEEP_CONTEXT_SALES", sales_switch);
    else p.env.unset("PARVIX_CHAT_DEEP_CONTEXT_SALES");
    auto settings = core::OnboardingSettings::defaults();
    settings.business_type = business;
    ASSERT_TRUE(store::save_settings(p.state->store, settings));
    retrieval::set_deep_context_derived_default(!derived);
    start_startup_settings_task(p.app, p.state);
    p.runtime.join();
    EXPECT_EQ(retrieval::deep_context_derived_default(), derived) << business;
  }
}

}  // namespace
}  // namespace parvix::desktop
