#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/spdlog.h>

namespace parvix::testing {

// Routes the default logger into memory for the scope.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  struct Line {
    spdlog::level::level_enum level;
    std::string text;
  };
  std::vector<Line> lines() const;
  bool contains(std::string_view fragment) const;
  bool contains(spdlog::level::level_enum level, std::string_view fragment) const;
  std::size_t count(std::string_view fragment) const;

 private:
  struct Sink;
  std::shared_ptr<Sink> sink_;
  std::shared_ptr<spdlog::logger> previous_;
};

}  // namespace parvix::testing
