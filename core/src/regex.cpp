#define PCRE2_CODE_UNIT_WIDTH 8
#include "parvix/core/regex.hpp"

#include <pcre2.h>

#include <stdexcept>

#include <fmt/format.h>

namespace parvix::core {

namespace {
constexpr uint32_t kUntrustedMatchLimit = 1'000'000;
constexpr uint32_t kUntrustedDepthLimit = 5'000;
}  // namespace

struct Regex::Compiled {
  pcre2_code* code = nullptr;
  pcre2_match_context* context = nullptr;
  ~Compiled() {
    if (context) pcre2_match_context_free(context);
    if (code) pcre2_code_free(code);
  }
};

std::string_view RegexMatch::group(std::size_t i) const {
  if (!has_group(i)) return {};
  auto [b, e] = *groups[i];
  return subject.substr(b, e - b);
}

CoreResult<Regex> Regex::compile(std::string_view pattern, Options options) {
  uint32_t flags = PCRE2_UTF | PCRE2_UCP;
  if (options.caseless) flags |= PCRE2_CASELESS;
  if (options.multiline) flags |= PCRE2_MULTILINE;
  if (options.dotall) flags |= PCRE2_DOTALL;
  int err = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags, &err,
                                   &offset, nullptr);
  if (!code) {
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(err, buf, sizeof buf);
    return core_error(CoreErrorKind::Regex,
                      fmt::format("regex parse error at offset {}: {}", offset, reinterpret_cast<char*>(buf)));
  }
  auto compiled = std::make_shared<Compiled>();
  compiled->code = code;
  if (options.untrusted) {
    compiled->context = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(compiled->context, kUntrustedMatchLimit);
    pcre2_set_depth_limit(compiled->context, kUntrustedDepthLimit);
  } else {
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // falls back to the interpreter when JIT is unavailable
  }
  uint32_t count = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &count);
  Regex re;
  re.code_ = std::move(compiled);
  re.pattern_ = std::string(pattern);
  re.groups_ = count;
  re.untrusted_ = options.untrusted;
  return re;
}

Regex Regex::fixed(std::string_view pattern, Options options) {
  auto re = compile(pattern, options);
  if (!re) throw std::logic_error(fmt::format("bad built-in pattern {}: {}", pattern, re.error().message));
  return std::move(*re);
}

CoreResult<std::optional<RegexMatch>> Regex::search(std::string_view subject, std::size_t start) const {
  return search_impl(subject, start, false);
}

CoreResult<std::optional<RegexMatch>> Regex::search_impl(std::string_view subject, std::size_t start,
                                                         bool subject_checked) const {
  if (start > subject.size()) return std::optional<RegexMatch>{};
  pcre2_match_data* md = pcre2_match_data_create_from_pattern(code_->code, nullptr);
  if (!md) return core_error(CoreErrorKind::Regex, "regex: out of memory");
  uint32_t opts = untrusted_ ? PCRE2_NO_JIT : 0;
  if (subject_checked) opts |= PCRE2_NO_UTF_CHECK;
  int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start, opts, md,
                       code_->context);
  if (rc == PCRE2_ERROR_NOMATCH) {
    pcre2_match_data_free(md);
    return std::optional<RegexMatch>{};
  }
  if (rc < 0) {
    PCRE2_UCHAR buf[256];
    pcre2_get_error_message(rc, buf, sizeof buf);
    pcre2_match_data_free(md);
    return core_error(CoreErrorKind::Regex, fmt::format("regex match error: {}", reinterpret_cast<char*>(buf)));
  }
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
  RegexMatch m;
  m.subject = subject;
  m.groups.resize(groups_ + 1);
  for (std::size_t i = 0; i <= groups_; ++i) {
    if (static_cast<int>(i) < rc && ov[2 * i] != PCRE2_UNSET) m.groups[i] = std::make_pair(ov[2 * i], ov[2 * i + 1]);
  }
  pcre2_match_data_free(md);
  return std::optional<RegexMatch>(std::move(m));
}

std::optional<RegexMatch> Regex::find(std::string_view subject, std::size_t start) const {
  auto r = search(subject, start);
  if (!r) return std::nullopt;
  return std::move(*r);
}

std::vector<RegexMatch> Regex::find_all(std::string_view subject) const {
  std::vector<RegexMatch> out;
  std::size_t pos = 0;
  // Later searches start on a code point boundary of a subject the first one checked.
  bool checked = false;
  while (pos <= subject.size()) {
    auto r = search_impl(subject, pos, checked);
    if (!r || !*r) break;
    checked = true;
    auto m = std::move(*r);
    std::size_t b = m->start(), e = m->end();
    out.push_back(std::move(*m));
    if (e == b) {
      // Step over one whole code point after an empty match.
      if (e >= subject.size()) break;
      pos = e + 1;
      while (pos < subject.size() && (static_cast<uint8_t>(subject[pos]) & 0xC0) == 0x80) ++pos;
    } else {
      pos = e;
    }
  }
  return out;
}

std::string Regex::replace_all(std::string_view subject,
                               const std::function<std::string(const RegexMatch&)>& with) const {
  std::string out;
  std::size_t last = 0;
  for (const auto& m : find_all(subject)) {
    out.append(subject.substr(last, m.start() - last));
    out += with(m);
    last = m.end();
  }
  out.append(subject.substr(last));
  return out;
}

std::string Regex::replace_all_literal(std::string_view subject, std::string_view with) const {
  return replace_all(subject, [&](const RegexMatch&) { return std::string(with); });
}

std::vector<std::string_view> Regex::split(std::string_view subject) const {
  std::vector<std::string_view> out;
  std::size_t last = 0;
  for (const auto& m : find_all(subject)) {
    if (m.start() == m.end() && (m.start() == 0 || m.start() == subject.size())) continue;
    out.push_back(subject.substr(last, m.start() - last));
    last = m.end();
  }
  out.push_back(subject.substr(last));
  return out;
}

}  // namespace parvix::core
