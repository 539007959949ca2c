// Runs the platform's secret store in a process of its own, as the programs
// do: "backend", "write KEY VALUE", "read KEY" (prints the value or "(absent)").
// Its last argument may be "--read-only".
#include <cstdio>
#include <cstring>
#include <string>

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "parvix/core/secret_store.hpp"

using namespace parvix::core::secrets;

int main(int argc, char** argv) {
  bool read_only = argc > 1 && std::strcmp(argv[argc - 1], "--read-only") == 0;
  if (read_only) --argc;
  if (argc < 2) return 2;
  spdlog::set_default_logger(spdlog::stderr_logger_mt("probe"));  // stdout carries the answers
  auto store = install_platform_secret_store(read_only ? SecretAccess::ReadOnly : SecretAccess::ReadWrite);
  std::string cmd = argv[1];
  if (cmd == "backend") {
    std::printf("%s\n", store->backend_name().c_str());
    return 0;
  }
  if (cmd == "write" && argc == 4) {
    auto r = store->store_secret(argv[2], argv[3]);
    if (!r) std::fprintf(stderr, "%s\n", r.error().message.c_str());
    return r ? 0 : 1;
  }
  if (cmd == "read" && argc == 3) {
    auto r = store->get_secret(argv[2]);
    if (!r) {
      std::fprintf(stderr, "%s\n", r.error().message.c_str());
      return 1;
    }
    std::printf("%s\n", *r ? (*r)->c_str() : "(absent)");
    return 0;
  }
  return 2;
}
