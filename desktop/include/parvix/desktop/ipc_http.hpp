#pragma once
// The loopback transport, for end-to-end tests and runs without a window: the
// embedded front end, "POST /ipc/<name>" and "GET /events" (server-sent events)
// on 127.0.0.1 with a random port, behind a per-launch bearer token and Host
// and Origin checks. Never on unless the program is started with --ipc-http.
#include <filesystem>
#include <memory>
#include <string>

#include "parvix/desktop/bridge.hpp"
#include "parvix/desktop/event_bus.hpp"

namespace parvix::desktop {

// PARVIX_IPC_TOKEN_FILE when set, else "parvix-ui.ipc-token" beside the
// database (PARVIX_DB_PATH, else $HOME/Documents/parvix.db).
std::filesystem::path default_ipc_token_file();

// How many events a slow loopback client may fall behind before the oldest drop.
inline constexpr std::size_t kLoopbackEventQueue = 1024;

class LoopbackServer {
 public:
  LoopbackServer(Bridge& bridge, EventBus& events);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Binds 127.0.0.1 on a free port, writes a fresh token to `token_file`
  // (mode 0600) and serves on threads of its own.
  CommandResult<void> start(const std::filesystem::path& token_file);
  // Stops serving, ends the event streams and removes the token file.
  void stop();

  int port() const;
  const std::string& token() const;
  std::string base_url() const;  // http://127.0.0.1:<port>/

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace parvix::desktop
