#pragma once
// A program with a migrated store in a temp folder, for the workspace command
// tests: calls go through the real bridge and dispatcher (or, for raw texts,
// the loopback transport), events are captured from the bus, and small
// writers seed rows.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <httplib.h>

#include "parvix/desktop/app_config.hpp"
#include "parvix/desktop/bridge.hpp"
#include "parvix/desktop/event_bus.hpp"
#include "parvix/desktop/ipc_http.hpp"
#include "parvix/desktop/runtime.hpp"
#include "parvix/desktop/store_state.hpp"
#include "parvix/testing/fake_clock.hpp"
#include "parvix/testing/scoped_env.hpp"
#include "parvix/testing/temp_dir.hpp"

namespace parvix::desktop::workspace_test {

struct Answer {
  bool ok = false;
  std::string text;  // the JSON text of the result or of the error

  json::Value value() const { return json::Value::parse(text); }
  // The error text (the answer is a JSON string).
  std::string error() const { return ok ? std::string() : value().get<std::string>(); }
};

class WorkspaceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = store::ValidatedStore::connect(home_.path() / "parvix.db");
    ASSERT_TRUE(opened) << opened.error().text();
    auto migrated = opened->migrate();
    ASSERT_TRUE(migrated) << migrated.error().text();
    state_ = std::make_shared<StoreState>(opened->with_clock(clock_));
    ASSERT_TRUE(app_.states().manage(state_));
    events_.subscribe([this](const Event& e) {
      std::lock_guard lock(events_mu_);
      seen_.push_back(e);
    });
  }

  void TearDown() override {
    if (server_) server_->stop();
    runtime_.join();
    state_->store.pool()->close();
  }

  const store::ValidatedStore& db() const { return state_->store; }
  std::int64_t now() const { return clock_.unix_seconds(); }

  Answer call(std::string name, json::Value args = json::Value::object()) {
    auto promise = std::make_shared<std::promise<Answer>>();
    CommandInvocation inv;
    inv.name = std::move(name);
    inv.payload = std::move(args);
    inv.window.label = "main";
    inv.app = &app_;
    inv.reply = ReplyHandle([promise](bool ok, std::string text) { promise->set_value({ok, std::move(text)}); });
    bridge_.invoke(std::move(inv), PageOrigin::Local);
    return promise->get_future().get();
  }

  // Posts the arguments as raw JSON text through the loopback transport.
  Answer call_text(const std::string& name, const std::string& body) {
    if (!server_) {
      server_.emplace(bridge_, events_);
      auto started = server_->start(home_.path() / "ipc-token");
      if (!started) throw std::runtime_error(started.error());
    }
    httplib::Client client("127.0.0.1", server_->port());
    httplib::Headers headers{{"Authorization", "Bearer " + server_->token()}};
    auto res = client.Post("/ipc/" + name, headers, body, "application/json");
    if (!res) throw std::runtime_error("no answer from the loopback transport");
    return {res->status == 200, res->body};
  }

  std::vector<Event> events_named(std::string_view name) {
    std::lock_guard lock(events_mu_);
    std::vector<Event> out;
    for (const auto& e : seen_)
      if (e.name == name) out.push_back(e);
    return out;
  }

  // ---- seeding

  template <class... A>
  void exec(std::string_view sql, const A&... args) {
    auto conn = db().acquire();
    ASSERT_TRUE(conn) << conn.error().text();
    auto r = (*conn)->execute(sql, args...);
    ASSERT_TRUE(r) << r.error().text() << " in " << sql;
  }

  template <class T, class... A>
  std::optional<T> scalar(std::string_view sql, const A&... args) {
    auto conn = db().acquire();
    if (!conn) throw std::runtime_error(conn.error().text());
    auto v = (*conn)->query_optional<T>(sql, args...);
    if (!v) throw std::runtime_error(v.error().text() + " in " + std::string(sql));
    return std::move(*v);
  }

  std::int64_t count(std::string_view sql) { return scalar<std::int64_t>(sql).value_or(-1); }

  std::int64_t project(std::string_view name, std::string_view status = "Active",
                       std::optional<std::string> external_source = std::nullopt,
                       std::optional<std::string> code = std::nullopt) {
    exec("INSERT INTO projects (name, code, status, project_type, aliases, external_source, created_at, updated_at) "
         "VALUES (?, ?, ?, 'Deal', '[]', ?, 5, 5)",
         name, code.value_or(std::string(name)), status, external_source);
    return *scalar<std::int64_t>("SELECT max(id) FROM projects");
  }

  std::int64_t email(std::string_view message_id, std::string_view direction = "incoming",
                     std::string_view from = "someone@example.com") {
    exec("INSERT INTO emails (source_kind, source_message_id, direction, from_email, subject, body_preview, "
         "received_at, created_at, updated_at) VALUES ('gmail', ?, ?, ?, ?, ?, 100, 100, 100)",
         message_id, direction, from, "Subject " + std::string(message_id), "Preview " + std::string(message_id));
    return *scalar<std::int64_t>("SELECT id FROM emails WHERE source_message_id = ?", message_id);
  }

  void tag(std::int64_t email_id, std::int64_t project_id) {
    exec("INSERT INTO email_project_tags (email_id, project_id, auto_tagged, reason_code, created_at) "
         "VALUES (?, ?, 1, 'test', 1)",
         email_id, project_id);
  }

  std::int64_t action(std::int64_t email_id, std::string_view text, std::optional<std::string> owner,
                      std::int64_t created_at, std::string_view status = "pending") {
    exec("INSERT INTO graph_b_actions (email_id, action_text, owner, status, created_at) VALUES (?, ?, ?, ?, ?)",
         email_id, text, owner, status, created_at);
    return *scalar<std::int64_t>("SELECT max(id) FROM graph_b_actions");
  }

  std::int64_t issue(std::int64_t email_id, std::string_view text, std::int64_t created_at,
                     std::string_view status = "open") {
    exec("INSERT INTO graph_b_issues (email_id, issue_text, severity, status, created_at) VALUES (?, ?, 'high', ?, ?)",
         email_id, text, status, created_at);
    return *scalar<std::int64_t>("SELECT max(id) FROM graph_b_issues");
  }

  parvix::testing::ScopedHome home_;
  parvix::testing::FakeClock clock_{1'767'225'600};
  Runtime runtime_{2};
  EventBus events_;
  AppHandle app_{app_config(), runtime_, events_, [](std::function<void()> fn) { fn(); }};
  Bridge bridge_{app_, [] {
                   PluginServices s;
                   s.open = [](const std::string&) -> CommandResult<void> { return {}; };
                   s.notify = [](const std::string&, const std::string&) -> CommandResult<void> { return {}; };
                   s.restart = [] {};
                   return s;
                 }()};
  std::shared_ptr<StoreState> state_;
  std::optional<LoopbackServer> server_;
  std::mutex events_mu_;
  std::vector<Event> seen_;
};

}  // namespace parvix::desktop::workspace_test
