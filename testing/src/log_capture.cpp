#include "parvix/testing/log_capture.hpp"

#include <mutex>

#include <spdlog/sinks/base_sink.h>

namespace parvix::testing {

struct LogCapture::Sink : spdlog::sinks::base_sink<std::mutex> {
  std::vector<Line> lines;
  mutable std::mutex read_mu;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    std::lock_guard lock(read_mu);
    lines.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
  }
  void flush_() override {}
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()), previous_(spdlog::default_logger()) {
  auto logger = std::make_shared<spdlog::logger>("capture", sink_);
  logger->set_level(spdlog::level::trace);
  spdlog::set_default_logger(logger);
}

LogCapture::~LogCapture() { spdlog::set_default_logger(previous_); }

std::vector<LogCapture::Line> LogCapture::lines() const {
  std::lock_guard lock(sink_->read_mu);
  return sink_->lines;
}

bool LogCapture::contains(std::string_view fragment) const { return count(fragment) > 0; }

bool LogCapture::contains(spdlog::level::level_enum level, std::string_view fragment) const {
  for (const auto& l : lines())
    if (l.level == level && l.text.find(fragment) != std::string::npos) return true;
  return false;
}

std::size_t LogCapture::count(std::string_view fragment) const {
  std::size_t n = 0;
  for (const auto& l : lines())
    if (l.text.find(fragment) != std::string::npos) ++n;
  return n;
}

}  // namespace parvix::testing
