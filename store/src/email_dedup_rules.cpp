// The pure rules of duplicate-mail detection: switches, body reading, pair rule and election.
#include <charconv>
#include <cstdlib>

#include "parvix/core/email_identity.hpp"
#include "parvix/core/env.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/store/email_dedup.hpp"
#include "repo_support.hpp"

namespace parvix::store {

namespace {

namespace uni = core::unicode;

constexpr std::size_t kReadabilityWindowChars = 240;
constexpr std::int64_t kMarkupPenalty = 50;
constexpr std::size_t kSentMarkerMaxLines = 12;
constexpr std::string_view kCorrespondenceFooter = "View full correspondence at";
constexpr std::int64_t kPairWindowSeconds = 129'600;  // 36 hours
constexpr std::int64_t kMinNewContentChars = 40;
constexpr std::size_t kContainmentMinProbeChars = 40;
constexpr std::size_t kContainmentProbeChars = 80;

std::optional<std::string_view> view(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return std::string_view(*s);
}

bool present_non_empty(const std::optional<std::string>& s) { return s && !s->empty(); }

// Byte offset of the character `chars` characters from the start (or the end).
std::size_t byte_offset_of_char(std::string_view text, std::size_t chars) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < chars && pos < text.size(); ++i) uni::decode_next(text, pos);
  return pos;
}

bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && uni::ascii_iequals(text.substr(0, prefix.size()), prefix);
}

}  // namespace

std::string_view email_dedup_mode_name(EmailDedupMode mode) {
  switch (mode) {
    case EmailDedupMode::Off:
      return "off";
    case EmailDedupMode::Shadow:
      return "shadow";
    case EmailDedupMode::Enforce:
      return "enforce";
  }
  return "enforce";
}

bool DedupRow::is_connector_copy() const {
  return core::email_identity::is_connector_copy_source(view(source_kind), view(subject));
}

std::int64_t DedupRow::readability() const {
  std::string_view preview = clean_body_preview ? std::string_view(*clean_body_preview) : std::string_view();
  auto window = uni::prefix_chars(preview, kReadabilityWindowChars);
  std::int64_t tags = 0;
  for (char c : window)
    if (c == '<') ++tags;
  return new_content_chars.value_or(0) - kMarkupPenalty * tags;
}

std::string DedupRow::normalized_clean_body() const {
  std::string_view text = clean_body_preview ? std::string_view(*clean_body_preview) : std::string_view();
  text = uni::trim_start(text);
  // Logged copies open with the header block of the original; only that
  // opening block is dropped.
  for (;;) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (!email_dedup::is_logged_header_line(line)) break;
    if (nl == std::string_view::npos) {
      text = {};
      break;
    }
    std::size_t next = nl + 1;
    while (next < text.size() && (text[next] == '\r' || text[next] == '\n')) ++next;
    text = text.substr(next);
  }
  text = uni::trim_start(text);
  if (auto footer = text.find(kCorrespondenceFooter); footer != std::string_view::npos) {
    if (footer == 0) return {};
    text = uni::trim_end(text.substr(0, footer));
    if (text.empty()) return {};
  }
  // Collapse white space first; lower-casing maps character by character and
  // never yields white space, so the order does not change the result.
  std::string collapsed;
  collapsed.reserve(text.size());
  bool gap = false;
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = uni::decode_next(text, pos);
    if (uni::is_white_space(c)) {
      gap = true;
      continue;
    }
    if (gap && !collapsed.empty()) collapsed += ' ';
    gap = false;
    uni::append_utf8(collapsed, c);
  }
  return uni::to_lower_no_final_sigma(collapsed);
}

namespace email_dedup {

EmailDedupMode email_dedup_mode() {
  if (auto disabled = core::env::read("PARVIX_DISABLE_EMAIL_DEDUP"); disabled && *disabled == "1")
    return EmailDedupMode::Off;
  auto value = core::env::read("PARVIX_EMAIL_DEDUP_MODE");
  if (!value) return EmailDedupMode::Enforce;
  auto word = uni::ascii_lower(*value);
  if (word == "shadow") return EmailDedupMode::Shadow;
  if (word == "off") return EmailDedupMode::Off;
  return EmailDedupMode::Enforce;
}

int max_tier() {
  constexpr int kDefault = 3;
  auto value = core::env::read("PARVIX_EMAIL_DEDUP_MAX_TIER");
  if (!value) return kDefault;
  std::string_view digits = *value;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::uint8_t tier = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), tier);
  if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size()) return kDefault;
  if (tier == 0) return 1;
  return tier > 3 ? 3 : tier;
}

bool is_logged_header_line(std::string_view line) {
  static constexpr std::string_view kNames[] = {"From", "To", "Cc", "Bcc", "Sent", "Date", "Subject"};
  line = uni::trim_start(line);
  for (auto name : kNames) {
    if (line.size() > name.size() && starts_with_ascii_ci(line, name) && line[name.size()] == ':') return true;
  }
  return false;
}

std::optional<std::string_view> logged_sent_marker(std::string_view body) {
  std::string_view rest = uni::trim_start(body);
  for (std::size_t n = 0; n < kSentMarkerMaxLines; ++n) {
    auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = uni::trim(line);
    if (line.empty() || !is_logged_header_line(line)) return std::nullopt;
    if (starts_with_ascii_ci(line, "sent:")) {
      auto marker = uni::trim(line.substr(5));
      if (!marker.empty()) return marker;
    }
    if (nl == std::string_view::npos) return std::nullopt;
  }
  return std::nullopt;
}

bool body_containment(std::string_view a, std::string_view b) {
  std::size_t a_chars = uni::char_count(a);
  std::size_t b_chars = uni::char_count(b);
  bool a_longer = a_chars > b_chars;
  std::string_view shorter = a_longer ? b : a;
  std::string_view longer = a_longer ? a : b;
  std::size_t short_chars = a_longer ? b_chars : a_chars;
  std::size_t long_chars = a_longer ? a_chars : b_chars;
  if (shorter.empty() || longer.empty()) return false;
  if (short_chars * 100 < long_chars * 50) return false;
  if (longer.find(shorter) != std::string_view::npos) return true;
  if (short_chars < kContainmentMinProbeChars) return false;
  std::size_t k = std::min(short_chars, kContainmentProbeChars);
  auto head = shorter.substr(0, byte_offset_of_char(shorter, k));
  auto tail = shorter.substr(byte_offset_of_char(shorter, short_chars - k));
  return longer.find(head) != std::string_view::npos && longer.find(tail) != std::string_view::npos;
}

bool pair_is_same_message(const DedupRow& a, const DedupRow& b, const RecipientSets& recipients, int max_tier) {
  if (present_non_empty(a.internet_message_id) && present_non_empty(b.internet_message_id) &&
      *a.internet_message_id == *b.internet_message_id)
    return true;
  if (max_tier < 2) return false;
  if (!a.content_fingerprint || !b.content_fingerprint || *a.content_fingerprint != *b.content_fingerprint)
    return false;
  if (a.is_calendar_invite != 0 || b.is_calendar_invite != 0) return false;
  auto substantial = [](const DedupRow& r) {
    return r.new_content_chars && *r.new_content_chars >= kMinNewContentChars;
  };
  if (!substantial(a) && !substantial(b)) return false;
  if (!a.received_at || !b.received_at || *a.received_at < 1 || *b.received_at < 1) return false;
  // Both are positive, so the difference cannot overflow.
  auto gap = *a.received_at - *b.received_at;
  if (gap > kPairWindowSeconds || gap < -kPairWindowSeconds) return false;
  bool connector = a.is_connector_copy() || b.is_connector_copy();
  if (!a.from_email || !b.from_email || !uni::ascii_iequals(*a.from_email, *b.from_email)) return connector;
  if (connector) return true;
  // Two mailbox copies from one sender are one message only when they went to
  // someone in common.
  auto ra = recipients.find(a.id);
  auto rb = recipients.find(b.id);
  if (ra == recipients.end() || rb == recipients.end()) return false;
  for (const auto& address : ra->second)
    if (rb->second.contains(address)) return true;
  return false;
}

namespace {

// True when `x` ranks strictly better than `best`.
bool ranks_better(const DedupRow& x, const DedupRow& best) {
  bool x_mailbox = !x.is_connector_copy();
  bool best_mailbox = !best.is_connector_copy();
  if (x_mailbox != best_mailbox) return x_mailbox;
  auto xr = x.readability();
  auto br = best.readability();
  if (xr != br) return xr > br;
  bool x_mid = present_non_empty(x.internet_message_id);
  bool best_mid = present_non_empty(best.internet_message_id);
  if (x_mid != best_mid) return x_mid;
  if (x.received_at != best.received_at) {
    if (!x.received_at) return false;
    if (!best.received_at) return true;
    return *x.received_at < *best.received_at;
  }
  return x.id < best.id;
}

}  // namespace

const DedupRow& elect_survivor(std::span<const DedupRow> group) {
  const DedupRow* best = &group.front();
  for (const auto& row : group.subspan(1))
    if (ranks_better(row, *best)) best = &row;
  return *best;
}

StoreResult<Statement> bind_all(StoreResult<Statement> st, std::span<const std::int64_t> ids, int first) {
  if (!st) return st;
  if (auto r = repo_detail::bind_ids(*st, ids, first); !r) return std::unexpected(r.error());
  return st;
}

std::string day_key(const DedupRow& row) {
  std::int64_t day = row.received_at && *row.received_at > 0 ? *row.received_at / 86'400 : 0;
  return row.thread_key.value_or("") + "|" + row.direction.value_or("") + "|day:" + std::to_string(day);
}

}  // namespace email_dedup

}  // namespace parvix::store
