// The event bus that fans program and page events out to every receiver.
#include "parvix/desktop/event_bus.hpp"

#include <vector>

namespace parvix::desktop {

EventBus::Token EventBus::subscribe(Sink sink) {
  std::lock_guard lock(mu_);
  auto t = next_++;
  entries_.emplace(t, Entry{{}, std::move(sink)});
  return t;
}

EventBus::Token EventBus::listen(std::string name, Sink sink) {
  std::lock_guard lock(mu_);
  auto t = next_++;
  entries_.emplace(t, Entry{std::move(name), std::move(sink)});
  return t;
}

void EventBus::unsubscribe(Token token) {
  std::lock_guard lock(mu_);
  entries_.erase(token);
}

void EventBus::emit(std::string name, const core::json::Value& payload) {
  emit_text(std::move(name), core::json::dump_compact(core::json::to_ordered(payload)));
}

void EventBus::emit_text(std::string name, std::string payload_json) {
  Event ev{std::move(name), payload_json.empty() ? "null" : std::move(payload_json)};
  // Call outside the lock, so a sink may subscribe or unsubscribe.
  std::vector<Sink> sinks;
  {
    std::lock_guard lock(mu_);
    for (const auto& [t, e] : entries_)
      if (e.name.empty() || e.name == ev.name) sinks.push_back(e.sink);
  }
  for (const auto& s : sinks) s(ev);
}

}  // namespace parvix::desktop
