#include "parvix/core/email_identity.hpp"

#include <algorithm>
#include <array>

#include "parvix/core/hash.hpp"
#include "parvix/core/regex.hpp"
#include "parvix/core/unicode.hpp"

namespace parvix::core::email_identity {

namespace {

// "(*LF)" pins the line-feed newline convention whatever PCRE2's build default
// is: "^", "$" and "." see only U+000A as a line break, a carriage return is an
// ordinary character.
const Regex& quote_break_re() {
  static const Regex re = Regex::fixed(std::string("(*LF)") + std::string(kQuoteBreakPattern));
  return re;
}

const Regex& subject_prefix_re() {
  static const Regex re = Regex::fixed(std::string("(*LF)") + std::string(kSubjectPrefixPattern));
  return re;
}

constexpr std::array<std::string_view, 3> kConnectorKinds = {"hubspot", "pipedrive", "salesforce"};

std::int64_t utc_day(std::int64_t unix_seconds) { return unix_seconds / 86'400; }

}  // namespace

std::string sha256_hex(std::string_view bytes) { return core::sha256_hex(bytes); }

std::string strip_quoted_text(std::string_view body) {
  if (body.empty()) return {};
  std::string_view kept = body;
  if (auto m = quote_break_re().find(body)) kept = body.substr(0, m->start());
  return std::string(unicode::trim(kept));
}

std::string normalized_body(std::string_view body) {
  const std::string stripped = strip_quoted_text(body);
  std::string collapsed;
  collapsed.reserve(stripped.size());
  for (auto word : unicode::split_white_space(stripped)) {
    if (!collapsed.empty()) collapsed += ' ';
    collapsed.append(word);
  }
  // Lower-casing never produces white space, so collapsing first is the same as
  // lowering character by character while collapsing.
  return unicode::to_lower_no_final_sigma(collapsed);
}

std::string normalize_subject_for_thread(std::string_view subject) {
  if (unicode::trim(subject).empty()) return std::string(kNoSubject);
  std::string text(subject);
  while (true) {
    auto m = subject_prefix_re().find(text);
    if (!m || m->end() == m->start()) break;
    text.erase(m->start(), m->end() - m->start());
  }
  return unicode::ascii_lower(unicode::trim(text));
}

std::optional<std::string> normalize_message_id(std::string_view raw) {
  std::string_view id = unicode::trim(raw);
  if (id.starts_with('<')) id.remove_prefix(1);
  if (id.ends_with('>')) id.remove_suffix(1);
  id = unicode::trim(id);
  if (id.size() < 6 || id.find('@') == std::string_view::npos) return std::nullopt;
  return unicode::ascii_lower(id);
}

EmailIdentity compute_email_identity(std::string_view subject, std::string_view body, bool outgoing) {
  const std::string normalized = normalized_body(body);
  EmailIdentity out;
  out.body_hash = sha256_hex(normalized);
  out.body_chars = unicode::char_count(normalized);
  std::string source = "v1|";
  source += normalize_subject_for_thread(subject);
  source += outgoing ? "|true|" : "|false|";
  source += out.body_hash;
  out.identity = sha256_hex(source);
  return out;
}

bool is_connector_copy_source(std::optional<std::string_view> source_kind, std::optional<std::string_view> subject) {
  if (source_kind && std::ranges::find(kConnectorKinds, *source_kind) != kConnectorKinds.end()) return true;
  if (!subject) return false;
  std::string_view s = unicode::trim_start(*subject);
  return s.starts_with("[Gong In]") || s.starts_with("[Gong Out]");
}

bool copy_preference_less(const CopyCandidate& a, const CopyCandidate& b) {
  const bool a_copy = is_connector_copy_source(a.source_kind, a.subject);
  const bool b_copy = is_connector_copy_source(b.source_kind, b.subject);
  if (a_copy != b_copy) return !a_copy;
  const std::int64_t a_time = a.received_at.value_or(0);
  const std::int64_t b_time = b.received_at.value_or(0);
  if (a_time != b_time) return a_time < b_time;
  return a.id < b.id;
}

void sort_by_copy_preference(std::vector<CopyCandidate>& group) {
  std::ranges::stable_sort(group, copy_preference_less);
}

bool is_connector_copy_twin(const TwinMail& reference, const TwinMail& candidate) {
  if (candidate.taken) return false;
  if (!is_connector_copy_source(candidate.source_kind, candidate.subject)) return false;
  if (candidate.is_calendar_invite) return false;
  if (!candidate.thread_key || !reference.thread_key || *candidate.thread_key != *reference.thread_key) return false;
  if (candidate.direction != reference.direction) return false;
  const std::int64_t c_time = candidate.received_at.value_or(0);
  const std::int64_t r_time = reference.received_at.value_or(0);
  if (c_time <= 0 || r_time <= 0) return false;
  return utc_day(c_time) == utc_day(r_time);
}

std::vector<std::size_t> connector_copy_twins(const TwinMail& reference, std::span<const TwinMail> candidates) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < candidates.size(); ++i)
    if (is_connector_copy_twin(reference, candidates[i])) out.push_back(i);
  return out;
}

}  // namespace parvix::core::email_identity
