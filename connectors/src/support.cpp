// Shared helpers of the mail clients.
#include "support.hpp"

#include <algorithm>
#include <charconv>

namespace parvix::connectors::support {

std::optional<std::uint64_t> parse_retry_after(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  std::string_view v = *value;
  for (unsigned char c : v)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return std::nullopt;
  if (v.starts_with('+')) v.remove_prefix(1);
  if (v.empty() || v.front() < '0' || v.front() > '9') return std::nullopt;
  std::uint64_t out = 0;
  auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  if (ec != std::errc() || ptr != v.data() + v.size()) return std::nullopt;
  return out;
}

std::chrono::milliseconds capped_wait(std::uint64_t secs, std::chrono::seconds cap) {
  const auto capped = std::min<std::uint64_t>(secs, static_cast<std::uint64_t>(cap.count()));
  return std::chrono::seconds(capped);
}

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

bool has_line_break(std::string_view value) { return value.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace parvix::connectors::support
