#pragma once
// A program with its runtime, event bus and dispatcher, for calling commands
// by name as the window does; the main loop is the test thread.
#include <future>
#include <memory>
#include <string>

#include "parvix/desktop/app_config.hpp"
#include "parvix/desktop/bridge.hpp"
#include "parvix/desktop/event_bus.hpp"
#include "parvix/desktop/runtime.hpp"

namespace parvix::desktop::testing {

struct Answer {
  bool ok = false;
  std::string text;  // the JSON text of the result or of the error
  json::Value value() const { return json::Value::parse(text); }
};

struct CommandHarness {
  Runtime runtime{2};
  EventBus events;
  AppHandle app{app_config(), runtime, events, [](std::function<void()> fn) { fn(); }};
  Bridge bridge{app, [] {
                  PluginServices s;
                  s.open = [](const std::string&) -> CommandResult<void> { return {}; };
                  s.notify = [](const std::string&, const std::string&) -> CommandResult<void> { return {}; };
                  s.restart = [] {};
                  return s;
                }()};

  Answer call(std::string name, json::Value args = json::Value::object(), std::string label = "main") {
    auto promise = std::make_shared<std::promise<Answer>>();
    CommandInvocation inv;
    inv.name = std::move(name);
    inv.payload = std::move(args);
    inv.window.label = std::move(label);
    inv.reply = ReplyHandle([promise](bool ok, std::string text) { promise->set_value({ok, std::move(text)}); });
    bridge.invoke(std::move(inv), PageOrigin::Local);
    return promise->get_future().get();
  }
};

inline std::string js(std::string_view s) { return json::dump_compact(json::Ordered(std::string(s))); }

}  // namespace parvix::desktop::testing
