// The telemetry capture layer, its channel and its scrubbing of personal data.
#include "parvix/desktop/telemetry_capture.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <vector>

#include "parvix/core/env.hpp"
#include "parvix/core/regex.hpp"
#include "parvix/core/unicode.hpp"

namespace parvix::desktop::telemetry {

namespace {

constexpr std::array<std::string_view, 26> kDeniedFields = {
    "subject", "body",  "body_preview", "preview",   "snippet",    "content", "text",   "from",     "to",
    "cc",      "bcc",   "from_email",   "from_name", "sender",     "recipient", "recipients", "email", "name",
    "person",  "question", "query",     "prompt",    "answer",     "url",     "token",  "authorization"};

std::mutex slots_mu;
std::atomic<CaptureChannel*> tx_raw{nullptr};
CaptureSender tx_slot;                    // filled once, never emptied
std::optional<CaptureReceiver> rx_slot;  // guarded by slots_mu

const core::Regex& email_re() {
  static const core::Regex re = core::Regex::fixed(R"([A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,})");
  return re;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// "name=value" with a plain field name before the equals sign.
std::optional<std::string_view> field_name(std::string_view token) {
  auto eq = token.find('=');
  if (eq == std::string_view::npos || eq == 0) return std::nullopt;
  for (std::size_t i = 0; i < eq; ++i) {
    char c = token[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (i > 0 && c >= '0' && c <= '9');
    if (!ok) return std::nullopt;
  }
  return token.substr(0, eq);
}

}  // namespace

bool CaptureChannel::try_send(CapturedEvent event) {
  {
    std::lock_guard lock(mu_);
    if (closed_ || queue_.size() >= capacity_) return false;
    queue_.push_back(std::move(event));
  }
  cv_.notify_one();
  return true;
}

std::optional<CapturedEvent> CaptureChannel::recv() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return closed_ || !queue_.empty(); });
  if (queue_.empty()) return std::nullopt;
  auto e = std::move(queue_.front());
  queue_.pop_front();
  return e;
}

std::optional<CapturedEvent> CaptureChannel::try_recv() {
  std::lock_guard lock(mu_);
  if (queue_.empty()) return std::nullopt;
  auto e = std::move(queue_.front());
  queue_.pop_front();
  return e;
}

void CaptureChannel::close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  cv_.notify_all();
}

std::size_t CaptureChannel::size() const {
  std::lock_guard lock(mu_);
  return queue_.size();
}

void create_capture_channel() {
  auto channel = std::make_shared<CaptureChannel>(kCaptureCapacity);
  std::lock_guard lock(slots_mu);
  if (!tx_slot) {
    tx_slot = channel;
    tx_raw.store(channel.get(), std::memory_order_release);
  }
  rx_slot = channel;
}

CaptureSender capture_tx() {
  if (!tx_raw.load(std::memory_order_acquire)) return nullptr;
  std::lock_guard lock(slots_mu);
  return tx_slot;
}

std::optional<CaptureReceiver> take_capture_rx() {
  std::lock_guard lock(slots_mu);
  return std::exchange(rx_slot, std::nullopt);
}

bool capture_field_denied(std::string_view name) {
  const std::string lower = lower_ascii(name);
  for (auto denied : kDeniedFields) {
    if (lower == denied) return true;
    if (lower.size() > denied.size() + 1 && lower.ends_with(denied) && lower[lower.size() - denied.size() - 1] == '_')
      return true;
  }
  return false;
}

std::string capture_source_for_target(std::string_view target) {
  auto first_end = target.find("::");
  if (first_end == std::string_view::npos) return "tracing:" + std::string(target);
  auto rest = target.substr(first_end + 2);
  auto second = rest.substr(0, rest.find("::"));
  return "tracing:" + std::string(target.substr(0, first_end)) + "::" + std::string(second);
}

std::string scrub_captured_line(std::string_view line) {
  std::string replaced = email_re().replace_all_literal(line, "<email>");
  auto points = core::unicode::code_points(replaced);
  if (points.size() <= 2000) return replaced;
  std::string out;
  for (std::size_t i = 0; i < 2000; ++i) core::unicode::append_utf8(out, points[i]);
  core::unicode::append_utf8(out, U'\u2026');
  return out;
}

std::string capture_line(std::string_view message) {
  std::string out;
  bool skipping = false;
  std::size_t pos = 0;
  while (pos <= message.size()) {
    auto end = message.find(' ', pos);
    if (end == std::string_view::npos) end = message.size();
    auto token = message.substr(pos, end - pos);
    pos = end + 1;
    if (token.empty()) continue;
    if (auto name = field_name(token)) skipping = capture_field_denied(*name);
    if (skipping) continue;
    if (!out.empty()) out += ' ';
    out += token;
  }
  return out;
}

void TelemetryCaptureSink::sink_it_(const spdlog::details::log_msg& msg) {
  std::string_view level;
  if (msg.level == spdlog::level::warn) level = "warn";
  else if (msg.level == spdlog::level::err || msg.level == spdlog::level::critical) level = "error";
  else return;
  if (auto v = core::env::read("PARVIX_TELEMETRY_CAPTURE_TRACING"); v && core::unicode::trim(*v) == "0") return;
  std::string_view target(msg.logger_name.data(), msg.logger_name.size());
  if (target.starts_with(kTelemetryTarget)) return;
  auto tx = capture_tx();
  if (!tx) return;
  std::string line = capture_line(std::string_view(msg.payload.data(), msg.payload.size()));
  if (line.empty()) return;
  CapturedEvent event;
  event.source = capture_source_for_target(target);
  event.message = scrub_captured_line(line);
  event.level = level;
  event.occurred_at =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  (void)tx->try_send(std::move(event));
}

}  // namespace parvix::desktop::telemetry
