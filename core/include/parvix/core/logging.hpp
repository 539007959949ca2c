#pragma once
// Logging setup. Lines start with their component ("ProactiveAgentRunner: …");
// nothing logs a token, key or password.
#include <spdlog/spdlog.h>

namespace parvix::core::logging {

// Installs the process's default logger writing to standard error.
void init_stderr(spdlog::level::level_enum level = spdlog::level::info);
// Installs the process's default logger writing to standard output.
void init_stdout(spdlog::level::level_enum level = spdlog::level::info);

}  // namespace parvix::core::logging
