#pragma once
// The one event bus: every event the program emits to its windows, and every
// event a page emits, fans out to each web view, each loopback client and each
// listener inside the program.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "parvix/core/json.hpp"

namespace parvix::desktop {

struct Event {
  std::string name;
  std::string payload_json;  // JSON text; "null" when there is none
};

class EventBus {
 public:
  using Sink = std::function<void(const Event&)>;
  using Token = std::uint64_t;

  // A sink receives every event; sinks are called on the emitting thread and
  // must hand the event on without blocking (a window posts it to the main
  // loop, a loopback client queues it).
  Token subscribe(Sink sink);
  // A listener receives the events of one name.
  Token listen(std::string name, Sink sink);
  void unsubscribe(Token token);

  void emit(std::string name, const core::json::Value& payload);
  void emit_text(std::string name, std::string payload_json);

 private:
  struct Entry {
    std::string name;  // empty: every event
    Sink sink;
  };
  std::mutex mu_;
  Token next_ = 1;
  std::map<Token, Entry> entries_;
};

}  // namespace parvix::desktop
