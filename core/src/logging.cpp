#include "parvix/core/logging.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>

namespace parvix::core::logging {

namespace {
void install(std::shared_ptr<spdlog::logger> logger, spdlog::level::level_enum level) {
  logger->set_pattern("%Y-%m-%dT%H:%M:%S.%eZ %^%l%$ %v", spdlog::pattern_time_type::utc);
  logger->set_level(level);
  spdlog::set_default_logger(std::move(logger));
}
}  // namespace

void init_stderr(spdlog::level::level_enum level) {
  spdlog::drop("parvix");
  install(spdlog::stderr_color_mt("parvix"), level);
}

void init_stdout(spdlog::level::level_enum level) {
  spdlog::drop("parvix");
  install(spdlog::stdout_color_mt("parvix"), level);
}

}  // namespace parvix::core::logging
