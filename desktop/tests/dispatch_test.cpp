// Command dispatch: exact matching, argument decoding texts, managed state,
// synchronous and asynchronous execution, and the built-in command gate.
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "parvix/desktop/app_config.hpp"
#include "parvix/desktop/bridge.hpp"
#include "parvix/desktop/command_registry.hpp"
#include "parvix/desktop/event_bus.hpp"
#include "parvix/desktop/runtime.hpp"
#include "parvix/desktop/updater.hpp"

namespace parvix::desktop {
namespace {

struct Answer {
  bool ok = false;
  std::string text;
};

// A program with its runtime, bus and bridge; the main loop is the test thread.
struct TestApp {
  Runtime runtime{4};
  EventBus events;
  AppHandle app{app_config(), runtime, events, [](std::function<void()> fn) { fn(); }};
  std::vector<std::string> opened;
  Bridge bridge{app, [this] {
                  PluginServices s;
                  s.open = [this](const std::string& t) -> CommandResult<void> {
                    opened.push_back(t);
                    return {};
                  };
                  s.notify = [](const std::string&, const std::string&) -> CommandResult<void> { return {}; };
                  s.restart = [] {};
                  return s;
                }()};

  std::future<Answer> call(std::string name, json::Value args = json::Value::object(), std::string label = "main",
                           PageOrigin origin = PageOrigin::Local) {
    auto promise = std::make_shared<std::promise<Answer>>();
    CommandInvocation inv;
    inv.name = std::move(name);
    inv.payload = std::move(args);
    inv.window.label = std::move(label);
    inv.reply = ReplyHandle([promise](bool ok, std::string text) { promise->set_value({ok, std::move(text)}); });
    bridge.invoke(std::move(inv), origin);
    return promise->get_future();
  }
  Answer call_now(std::string name, json::Value args = json::Value::object(), std::string label = "main") {
    return call(std::move(name), std::move(args), std::move(label)).get();
  }
};

std::string js(std::string_view s) { return json::dump_compact(json::Ordered(std::string(s))); }

TEST(Dispatch, GreetResolvesAndNearMissesAreNotFound) {
  TestApp t;
  auto a = t.call_now("greet", {{"name", "x"}});
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_NE(a.text.find("x"), std::string::npos);

  for (std::string name : {"Greet", "greet ", "gree", "gre-et", "list-tasks", "a_name_that_is_far_longer_than_forty_bytes",
                           "abc", ""}) {
    auto r = t.call_now(name, {{"name", "x"}});
    EXPECT_FALSE(r.ok) << name;
    EXPECT_EQ(r.text, js("Command " + name + " not found")) << name;
  }
}

TEST(Dispatch, ArgumentDecodingTexts) {
  TestApp t;
  // A required key under its snake_case form is missing.
  auto a = t.call_now("greet", {{"Name", "x"}, {"other", 1}});
  EXPECT_EQ(a.text, js("invalid args `name` for command `greet`: command greet missing required key name"));
  // No payload object at all.
  a = t.call_now("greet", json::Value());
  EXPECT_EQ(a.text, js("invalid args `name` for command `greet`: command greet missing required key name"));
  // A value of the wrong shape carries the reader's message.
  a = t.call_now("greet", {{"name", 5}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, js("invalid args `name` for command `greet`: invalid type: integer `5`, expected a string"));
  // Extra keys are ignored; a command without arguments ignores any object.
  a = t.call_now("greet", {{"name", "y"}, {"extra", true}});
  EXPECT_TRUE(a.ok);
  a = t.call_now("get_app_version", {{"anything", 1}});
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.text, js("0.3.111"));
  a = t.call_now("get_app_version", json::Value());
  EXPECT_EQ(a.text, js("0.3.111"));
}

TEST(Dispatch, BytesPayloadIsRefusedForArguments) {
  TestApp t;
  auto promise = std::make_shared<std::promise<Answer>>();
  CommandInvocation inv;
  inv.name = "greet";
  inv.payload = BytesPayload{{1, 2, 3}};
  inv.window.label = "main";
  inv.reply = ReplyHandle([promise](bool ok, std::string text) { promise->set_value({ok, text}); });
  t.bridge.invoke(std::move(inv), PageOrigin::Local);
  EXPECT_EQ(promise->get_future().get().text,
            js("invalid args `name` for command `greet`: command greet expected a value for key name but the IPC "
                   "call used a bytes payload"));
}

TEST(Dispatch, CommandsNotBuiltAnswerNotAvailable) {
  TestApp t;
  // The arguments are not looked at: the call reaches a command whose
  // subsystem is not in this build.
  auto a = t.call_now("get_deal_snapshot", {{"project_id", 1}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, js("Command get_deal_snapshot is not available in this build"));
  a = t.call_now("show_tag_prompt_window", json::Value(), "tag-prompt");
  EXPECT_EQ(a.text, js("Command show_tag_prompt_window is not available in this build"));
}

// Typed bodies exercise optional arguments, records, state and the runtime.
struct Counter {
  std::atomic<int> calls{0};
};
struct Filter {
  std::string kind;
  std::optional<std::int64_t> limit;
  static constexpr std::string_view json_name = "Filter";
  void read_json(json::ObjectReader& r) { r.required("kind", kind).optional("limit", limit); }
  void write_json(json::ObjectWriter& w) const { w.field("kind", kind).field_if("limit", limit); }
};

CommandResult<json::Value> probe(State<Counter> counter, std::int64_t project_id, std::optional<std::string> filter,
                                 std::optional<Filter> spec, CallingWindow window) {
  ++counter->calls;
  json::Value out{{"project_id", project_id}, {"filter", filter ? json::Value(*filter) : json::Value()},
                  {"window", window.label}};
  if (spec) out["spec_kind"] = spec->kind;
  return out;
}

CommandResult<void> fails(std::int64_t code) { return command_error(fmt::format("failed with {}", code)); }

std::mutex gate_mu;
std::condition_variable gate_cv;
bool gate_open = false;

CommandResult<std::string> waits_for_gate(std::string tag) {
  std::unique_lock lock(gate_mu);
  gate_cv.wait(lock, [] { return gate_open; });
  return tag;
}
CommandResult<std::string> opens_gate(std::string tag) {
  {
    std::lock_guard lock(gate_mu);
    gate_open = true;
  }
  gate_cv.notify_all();
  return tag;
}

Answer run_descriptor(TestApp& t, const CommandDescriptor& d, json::Value args) {
  auto promise = std::make_shared<std::promise<Answer>>();
  CommandInvocation inv;
  inv.name = std::string(d.name);
  inv.payload = std::move(args);
  inv.window.label = "tag-prompt";
  inv.app = &t.app;
  inv.reply = ReplyHandle([promise](bool ok, std::string text) { promise->set_value({ok, text}); });
  d.glue(d, std::move(inv));
  return promise->get_future().get();
}

TEST(Dispatch, TypedBodiesDecodeInDeclarationOrder) {
  TestApp t;
  const auto d = command<&probe>("probe_command", ExecutionKind::Async,
                                 {"state", "project_id", "filter", "spec", "window"});
  ASSERT_EQ(d.params.size(), 5u);
  EXPECT_EQ(d.params[0].kind, ParamKind::ManagedState);
  EXPECT_EQ(d.params[1].key, "projectId");
  EXPECT_TRUE(d.params[1].required);
  EXPECT_FALSE(d.params[2].required);
  EXPECT_TRUE(d.takes_arguments());

  // State not registered: the first parameter fails before any argument.
  auto a = run_descriptor(t, d, {{"projectId", "wrong"}});
  EXPECT_FALSE(a.ok);
  EXPECT_NE(a.text.find("state"), std::string::npos);
  EXPECT_NE(a.text.find("probe_command"), std::string::npos);
  EXPECT_NE(a.text.find("not managed"), std::string::npos);

  auto counter = std::make_shared<Counter>();
  ASSERT_TRUE(t.app.states().manage(counter));
  EXPECT_FALSE(t.app.states().manage(std::make_shared<Counter>()));  // registered twice

  a = run_descriptor(t, d, {{"projectId", 7}, {"filter", nullptr}, {"spec", {{"kind", "k"}}}});
  ASSERT_TRUE(a.ok) << a.text;
  auto v = json::Value::parse(a.text);
  EXPECT_EQ(v["project_id"], 7);
  EXPECT_TRUE(v["filter"].is_null());  // null optional acts as absent
  EXPECT_EQ(v["spec_kind"], "k");
  EXPECT_EQ(v["window"], "tag-prompt");

  // A nested record of the wrong shape names the inner field.
  a = run_descriptor(t, d, {{"projectId", 7}, {"spec", {{"limit", 2}}}});
  EXPECT_EQ(a.text, js("invalid args `spec` for command `probe_command`: missing field `kind`"));
  // Decoding stops at the first failure, in declaration order.
  a = run_descriptor(t, d, {{"filter", 3}});
  EXPECT_EQ(a.text, js("invalid args `projectId` for command `probe_command`: command probe_command missing "
                           "required key projectId"));
  EXPECT_EQ(counter->calls.load(), 1);  // failed decodings never ran the body

  const auto f = command<&fails>("fails_command", ExecutionKind::Sync, {"code"});
  a = run_descriptor(t, f, {{"code", 3}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, js("failed with 3"));
}

TEST(Dispatch, AsynchronousCallsRunConcurrently) {
  TestApp t;
  const auto waiter = command<&waits_for_gate>("waits_for_gate", ExecutionKind::Async, {"tag"});
  const auto opener = command<&opens_gate>("opens_gate", ExecutionKind::Async, {"tag"});
  // The first call blocks until the second runs: both must be in flight at once.
  auto first = std::async(std::launch::async, [&] { return run_descriptor(t, waiter, {{"tag", "first"}}); });
  auto second = run_descriptor(t, opener, {{"tag", "second"}});
  EXPECT_EQ(second.text, js("second"));
  EXPECT_EQ(first.get().text, js("first"));
}

TEST(Dispatch, AnInvocationDroppedUnansweredStillAnswersOnce) {
  std::vector<Answer> answers;
  {
    CommandInvocation inv;
    inv.reply = ReplyHandle([&](bool ok, std::string text) { answers.push_back({ok, text}); });
    CommandInvocation moved = std::move(inv);  // the duty moves with the invocation
  }
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].ok);
  EXPECT_EQ(answers[0].text, js("The command ended without an answer"));
  ReplyHandle once([&](bool ok, std::string text) { answers.push_back({ok, text}); });
  once.resolve("1");
  once.reject("2");
  EXPECT_EQ(answers.size(), 2u);
}

TEST(Dispatch, SynchronousCommandsAnswerBeforeReturning) {
  TestApp t;
  bool answered = false;
  CommandInvocation inv;
  inv.name = "greet";
  inv.payload = json::Value{{"name", "z"}};
  inv.window.label = "main";
  inv.reply = ReplyHandle([&](bool, std::string) { answered = true; });
  t.bridge.invoke(std::move(inv), PageOrigin::Local);
  EXPECT_TRUE(answered);
}

TEST(BuiltinCommands, AccessListByWindowAndOrigin) {
  TestApp t;
  struct Case {
    std::string name;
    std::string label;
    bool allowed;
  };
  std::vector<Case> cases = {
      {"plugin:window|maximize", "main", true},       {"plugin:window|set_title", "tag-prompt", true},
      {"plugin:window|hide", "main", false},          {"plugin:window|show", "tag-prompt", false},
      {"plugin:window|minimize", "main", false},      {"plugin:process|restart", "main", true},
      {"plugin:process|exit", "main", false},         {"plugin:opener|open_path", "main", false},
      {"plugin:updater|check", "tag-prompt", true},   {"plugin:event|listen", "insight-alert", false},
      {"plugin:app|version", "Main", false},          {"plugin:window", "main", false},
  };
  for (const auto& c : cases) {
    auto a = t.call_now(c.name, {{"value", "Parvix v0.3.111"}}, c.label);
    if (c.allowed) {
      EXPECT_NE(a.text, js("Command " + c.name + " not allowed by ACL")) << c.name << " " << c.label;
    } else {
      EXPECT_FALSE(a.ok);
      EXPECT_EQ(a.text, js("Command " + c.name + " not allowed by ACL")) << c.name << " " << c.label;
    }
  }
  // A page that is not the embedded front end gets nothing.
  auto a = t.call("plugin:app|version", json::Value::object(), "main", PageOrigin::Remote).get();
  EXPECT_EQ(a.text, js("Command plugin:app|version not allowed by ACL"));
  EXPECT_EQ(t.call_now("plugin:app|version").text, js("0.3.111"));
  EXPECT_EQ(t.call_now("plugin:app|name").text, js("Jorv Parvix"));
  // Program commands are never refused for lack of a permission entry.
  EXPECT_TRUE(t.call_now("greet", {{"name", "q"}}, "some-other-window").ok);
  EXPECT_EQ(allowed_builtin_commands().size(), 121u);
}

TEST(BuiltinCommands, OpenerScope) {
  TestApp t;
  for (std::string url : {"https://example.com/a", "http://127.0.0.1/", "mailto:a@b.c", "tel:+100"}) {
    auto a = t.call_now("plugin:opener|open_url", {{"url", url}});
    EXPECT_TRUE(a.ok) << url << a.text;
  }
  for (std::string url : {"file:///etc", "javascript:alert(1)", "smb://host/share", " https://x", "HTTPS//x"}) {
    auto a = t.call_now("plugin:opener|open_url", {{"url", url}});
    EXPECT_EQ(a.text, js("Not allowed to open url " + url));
  }
  EXPECT_EQ(t.opened, (std::vector<std::string>{"https://example.com/a", "http://127.0.0.1/", "mailto:a@b.c", "tel:+100"}));
  // Show in file manager opens the folder that holds the item.
  auto a = t.call_now("plugin:opener|reveal_item_in_dir", {{"path", "/etc/hostname"}});
  EXPECT_TRUE(a.ok) << a.text;
  EXPECT_EQ(t.opened.back(), "/etc");
  a = t.call_now("plugin:opener|reveal_item_in_dir", {{"path", "relative/file"}});
  EXPECT_FALSE(a.ok);
}

TEST(BuiltinCommands, EventsReachTheBusAndUpdaterNeverInstalls) {
  TestApp t;
  std::vector<Event> seen;
  t.events.listen("ui-ready", [&](const Event& e) { seen.push_back(e); });
  EXPECT_TRUE(t.call_now("plugin:event|emit", {{"event", "ui-ready"}, {"payload", {{"a", 1}}}}).ok);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].payload_json, R"({"a":1})");
  auto a = t.call_now("plugin:updater|install");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, js(std::string(kInstallInPlaceText)));
  // Allowed but not part of this build.
  EXPECT_EQ(t.call_now("plugin:menu|new").text, js("Command plugin:menu|new is not available in this build"));
}

}  // namespace
}  // namespace parvix::desktop
