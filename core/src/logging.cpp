#include "parvix/core/logging.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>

namespace parvix::core::logging {

void init_stderr(spdlog::level::level_enum level) {
  auto logger = spdlog::stderr_color_mt("parvix");
  logger->set_pattern("%Y-%m-%dT%H:%M:%S.%e %^%l%$ %v");
  logger->set_level(level);
  spdlog::set_default_logger(std::move(logger));
}

}  // namespace parvix::core::logging
