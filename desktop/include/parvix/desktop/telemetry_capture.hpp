#pragma once
// The telemetry capture layer: warnings and errors logged by the program become
// scrubbed `CapturedEvent` records offered, without waiting, to a bounded
// channel that the capture drain empties into the telemetry queue.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <spdlog/sinks/base_sink.h>

namespace parvix::desktop::telemetry {

inline constexpr std::size_t kCaptureCapacity = 512;
// Loggers whose name begins with this are the telemetry code's own: never captured.
inline constexpr std::string_view kTelemetryTarget = "parvix_ui_lib::telemetry";

struct CapturedEvent {
  std::string source;
  std::string message;
  std::string_view level;  // "warn" or "error"
  std::int64_t occurred_at = 0;
};

// A bounded multi-producer, single-consumer channel.
class CaptureChannel {
 public:
  explicit CaptureChannel(std::size_t capacity) : capacity_(capacity) {}
  // False when full or closed; never waits.
  bool try_send(CapturedEvent event);
  // Waits for the next event; none once closed and empty.
  std::optional<CapturedEvent> recv();
  std::optional<CapturedEvent> try_recv();
  void close();
  std::size_t size() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<CapturedEvent> queue_;
  std::size_t capacity_;
  bool closed_ = false;
};

using CaptureSender = std::shared_ptr<CaptureChannel>;
using CaptureReceiver = std::shared_ptr<CaptureChannel>;

// Creates the channel: its sending end fills CAPTURE_TX unless that is filled
// already (the new one is dropped); its receiving end replaces CAPTURE_RX.
void create_capture_channel();
// The sending end, once filled.
CaptureSender capture_tx();
// Takes the receiving end out of CAPTURE_RX, leaving it empty.
std::optional<CaptureReceiver> take_capture_rx();

bool capture_field_denied(std::string_view name);
std::string capture_source_for_target(std::string_view target);
std::string scrub_captured_line(std::string_view line);
// The captured line of a log message: the message with the `name=value`
// fields whose names are denied left out (a denied value runs to the next field).
std::string capture_line(std::string_view message);

// The layer, as a sink that sees every event of the program's logger.
class TelemetryCaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override;
  void flush_() override {}
};

}  // namespace parvix::desktop::telemetry
