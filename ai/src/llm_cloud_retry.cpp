// The shared send routine of the gateway's cloud calls with its breaker and
// rate-limit maps, and the request-repair and parsing helpers around it.
#include "parvix/ai/llm_cloud_retry.hpp"

#include <curl/curl.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "parvix/ai/cloud_provider.hpp"
#include "parvix/ai/llm_generic_client.hpp"
#include "parvix/ai/llm_output_limits.hpp"
#include "parvix/core/unicode.hpp"

namespace parvix::ai::llm {

namespace http = core::http;
using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {

constexpr milliseconds kHeaderDelayCap = 60s;
constexpr milliseconds kBackoffCap = 30'000ms;
constexpr milliseconds kPersistentRateLimitBreakerCap = 30s;
constexpr milliseconds kQuotaBreaker = 120s;
constexpr auto kSnapshotMaxAge = 300s;

// ---- SipHash-1-3 ----

constexpr std::uint64_t rotl(std::uint64_t x, int b) { return std::rotl(x, b); }

struct Sip {
  std::uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL, v2 = 0x6c7967656e657261ULL,
                v3 = 0x7465646279746573ULL;
  void round() {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  }
  void block(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

std::uint64_t siphash13_zero_keys(std::string_view data) {
  Sip s;
  const std::size_t n = data.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t m = 0;
    for (int b = 0; b < 8; ++b) m |= std::uint64_t(static_cast<unsigned char>(data[i + b])) << (8 * b);
    s.block(m);
  }
  std::uint64_t last = std::uint64_t(n & 0xff) << 56;
  for (int b = 0; i + b < n; ++b) last |= std::uint64_t(static_cast<unsigned char>(data[i + b])) << (8 * b);
  s.block(last);
  s.v2 ^= 0xff;
  for (int r = 0; r < 3; ++r) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

// ---- process-wide maps ----

struct BreakerEntry {
  std::chrono::steady_clock::time_point open_until;
  bool quota_exhausted = false;
};

struct Maps {
  std::mutex breaker_mu;
  std::map<std::string, BreakerEntry, std::less<>> breakers;
  std::mutex snapshot_mu;
  std::map<std::string, RateLimitSnapshot, std::less<>> snapshots;
};

Maps& maps() {
  static Maps m;
  return m;
}

// ---- header reading ----

bool clean_header_value(std::string_view v) {
  return std::all_of(v.begin(), v.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 0x20 && u <= 0x7e);
  });
}

std::optional<std::string_view> clean_header(const http::Headers& headers, std::string_view name) {
  auto v = http::find_header(headers, name);
  if (!v || !clean_header_value(*v)) return std::nullopt;
  return core::unicode::trim(*v);
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t out = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return out;
}

bool digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int to_int(std::string_view s) {
  int v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

// "2026-01-01T00:00:05Z", with optional fraction and a numeric offset.
std::optional<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view t) {
  t = core::unicode::trim(t);
  if (t.size() < 20 || t[4] != '-' || t[7] != '-' || (t[10] != 'T' && t[10] != 't' && t[10] != ' ') ||
      t[13] != ':' || t[16] != ':')
    return std::nullopt;
  auto y = t.substr(0, 4), mo = t.substr(5, 2), d = t.substr(8, 2), h = t.substr(11, 2), mi = t.substr(14, 2),
       s = t.substr(17, 2);
  if (!digits(y) || !digits(mo) || !digits(d) || !digits(h) || !digits(mi) || !digits(s)) return std::nullopt;
  std::size_t i = 19;
  std::chrono::nanoseconds frac{0};
  if (i < t.size() && t[i] == '.') {
    std::size_t start = ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    if (i == start) return std::nullopt;
    auto f = t.substr(start, std::min<std::size_t>(i - start, 9));
    std::int64_t ns = 0;
    for (char c : f) ns = ns * 10 + (c - '0');
    for (std::size_t k = f.size(); k < 9; ++k) ns *= 10;
    frac = std::chrono::nanoseconds(ns);
  }
  std::chrono::minutes offset{0};
  if (i >= t.size()) return std::nullopt;
  if (t[i] == 'Z' || t[i] == 'z') {
    ++i;
  } else if (t[i] == '+' || t[i] == '-') {
    if (t.size() != i + 6 || t[i + 3] != ':' || !digits(t.substr(i + 1, 2)) || !digits(t.substr(i + 4, 2)))
      return std::nullopt;
    offset = std::chrono::hours(to_int(t.substr(i + 1, 2))) + std::chrono::minutes(to_int(t.substr(i + 4, 2)));
    if (t[i] == '-') offset = -offset;
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != t.size()) return std::nullopt;
  std::chrono::year_month_day ymd{std::chrono::year(to_int(y)), std::chrono::month(to_int(mo)),
                                  std::chrono::day(to_int(d))};
  if (!ymd.ok() || to_int(h) > 23 || to_int(mi) > 59 || to_int(s) > 60) return std::nullopt;
  auto tp = std::chrono::sys_days(ymd) + std::chrono::hours(to_int(h)) + std::chrono::minutes(to_int(mi)) +
            std::chrono::seconds(to_int(s)) + frac - offset;
  return std::chrono::time_point_cast<std::chrono::system_clock::duration>(tp);
}

milliseconds ceil_ms(std::chrono::nanoseconds d) {
  if (d <= std::chrono::nanoseconds::zero()) return 0ms;
  return std::chrono::ceil<milliseconds>(d);
}

milliseconds until(std::chrono::system_clock::time_point when, const core::Clock& clock) {
  auto now = clock.now();
  if (when <= now) return 0ms;
  return ceil_ms(when - now);
}

std::uint64_t whole_secs_at_least_1(milliseconds d) {
  return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(d.count() / 1000));
}

std::string lower(std::string_view s) { return core::unicode::ascii_lower(s); }

bool contains_any(std::string_view hay, std::initializer_list<std::string_view> needles) {
  return std::any_of(needles.begin(), needles.end(), [&](std::string_view n) { return hay.find(n) != hay.npos; });
}

bool transient_transport(const http::HttpError& e) {
  return e.kind == http::HttpErrorKind::Timeout || e.kind == http::HttpErrorKind::Connect ||
         e.kind == http::HttpErrorKind::Transport;
}

}  // namespace

std::string bucket_key(std::string_view label, std::string_view credential) {
  std::string data(credential);
  data.push_back(static_cast<char>(0xff));
  return fmt::format("{}:{:x}", label, siphash13_zero_keys(data));
}

void breaker_open(std::string_view key, milliseconds duration, bool quota, const core::Clock& clock) {
  auto& m = maps();
  const auto end = clock.steady_now() + duration;
  std::lock_guard lock(m.breaker_mu);
  auto it = m.breakers.find(key);
  if (it == m.breakers.end()) {
    m.breakers.emplace(std::string(key), BreakerEntry{end, quota});
    return;
  }
  it->second.open_until = std::max(it->second.open_until, end);
  if (quota) it->second.quota_exhausted = true;
}

std::optional<BreakerState> breaker_check(std::string_view key, const core::Clock& clock) {
  auto& m = maps();
  const auto now = clock.steady_now();
  std::lock_guard lock(m.breaker_mu);
  auto it = m.breakers.find(key);
  if (it == m.breakers.end()) return std::nullopt;
  if (it->second.open_until <= now) {
    m.breakers.erase(it);
    return std::nullopt;
  }
  return BreakerState{ceil_ms(it->second.open_until - now), it->second.quota_exhausted};
}

std::optional<std::uint64_t> read_u64_header(const http::Headers& headers, std::string_view name) {
  auto v = clean_header(headers, name);
  if (!v) return std::nullopt;
  return parse_u64(*v);
}

void record_rate_limit_snapshot(std::string_view key, const http::Headers& headers, const core::Clock& clock) {
  RateLimitSnapshot s;
  s.requests_remaining = read_u64_header(headers, "anthropic-ratelimit-requests-remaining");
  if (!s.requests_remaining) s.requests_remaining = read_u64_header(headers, "x-ratelimit-remaining-requests");
  s.tokens_remaining = read_u64_header(headers, "anthropic-ratelimit-tokens-remaining");
  if (!s.tokens_remaining) s.tokens_remaining = read_u64_header(headers, "x-ratelimit-remaining-tokens");
  if (!s.requests_remaining && !s.tokens_remaining) return;

  auto reset_at = [&](std::string_view anthropic, std::string_view openai)
      -> std::optional<std::chrono::system_clock::time_point> {
    if (auto v = clean_header(headers, anthropic)) {
      if (auto t = parse_rfc3339(*v); t && t->time_since_epoch().count() >= 0) return t;
    }
    if (auto v = clean_header(headers, openai)) {
      if (auto d = parse_go_duration(*v))
        return clock.now() + std::chrono::duration_cast<std::chrono::system_clock::duration>(*d);
    }
    return std::nullopt;
  };
  s.requests_reset_at = reset_at("anthropic-ratelimit-requests-reset", "x-ratelimit-reset-requests");
  s.tokens_reset_at = reset_at("anthropic-ratelimit-tokens-reset", "x-ratelimit-reset-tokens");
  s.recorded_at = clock.steady_now();

  auto& m = maps();
  std::lock_guard lock(m.snapshot_mu);
  m.snapshots.insert_or_assign(std::string(key), s);
}

std::optional<RateLimitSnapshot> snapshot_for(std::string_view key) {
  auto& m = maps();
  std::lock_guard lock(m.snapshot_mu);
  auto it = m.snapshots.find(key);
  if (it == m.snapshots.end()) return std::nullopt;
  return it->second;
}

std::optional<milliseconds> proactive_delay_for(const RateLimitSnapshot& s, const core::Clock& clock) {
  if (clock.steady_now() - s.recorded_at > kSnapshotMaxAge) return std::nullopt;
  auto wait_for = [&](const std::optional<std::uint64_t>& remaining,
                      const std::optional<std::chrono::system_clock::time_point>& reset) -> std::optional<milliseconds> {
    if (remaining != 0u || !reset) return std::nullopt;
    auto d = until(*reset, clock);
    if (d <= 0ms) return std::nullopt;
    return std::min(d, kHeaderDelayCap);
  };
  auto r = wait_for(s.requests_remaining, s.requests_reset_at);
  auto t = wait_for(s.tokens_remaining, s.tokens_reset_at);
  if (r && t) return std::max(*r, *t);
  return r ? r : t;
}

void proactive_throttle(std::string_view label, std::string_view key, const core::Clock& clock,
                        core::Sleeper& sleeper) {
  auto snapshot = snapshot_for(key);
  if (!snapshot) return;
  auto delay = proactive_delay_for(*snapshot, clock);
  if (!delay) return;
  auto show = [](const std::optional<std::uint64_t>& v) { return v ? std::to_string(*v) : std::string("none"); };
  spdlog::warn(
      "Proactively pausing before send: rate-limit budget exhausted provider={} delay_ms={} requests_remaining={} "
      "tokens_remaining={}",
      label, delay->count(), show(snapshot->requests_remaining), show(snapshot->tokens_remaining));
  sleeper.sleep_for(*delay);
}

std::optional<std::chrono::nanoseconds> parse_go_duration(std::string_view text) {
  text = core::unicode::trim(text);
  if (text.empty()) return std::nullopt;
  long double total_ns = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.')) ++i;
    auto number = text.substr(start, i - start);
    if (number.empty() || number == ".") return std::nullopt;
    std::size_t ustart = i;
    while (i < text.size()) {
      if (std::isalpha(static_cast<unsigned char>(text[i]))) {
        ++i;
      } else if (text.substr(i).starts_with("\xc2\xb5")) {  // µ
        i += 2;
      } else {
        break;
      }
    }
    auto unit = text.substr(ustart, i - ustart);
    long double scale = 0;
    if (unit == "h") scale = 3600e9L;
    else if (unit == "m") scale = 60e9L;
    else if (unit == "s") scale = 1e9L;
    else if (unit == "ms") scale = 1e6L;
    else if (unit == "us" || unit == "\xc2\xb5s") scale = 1e3L;
    else if (unit == "ns") scale = 1;
    else return std::nullopt;
    // A second "." makes the number unparsable.
    if (std::count(number.begin(), number.end(), '.') > 1) return std::nullopt;
    long double value = std::strtold(std::string(number).c_str(), nullptr);
    total_ns += value * scale;
  }
  constexpr auto max = std::numeric_limits<std::chrono::nanoseconds::rep>::max();
  if (total_ns >= static_cast<long double>(max)) return std::chrono::nanoseconds(max);
  return std::chrono::nanoseconds(static_cast<std::chrono::nanoseconds::rep>(total_ns));
}

std::optional<milliseconds> compute_retry_delay(const http::Headers& headers, const core::Clock& clock) {
  std::optional<milliseconds> best;
  auto take = [&](milliseconds d) {
    d = std::min(d, kHeaderDelayCap);
    if (!best || d > *best) best = d;
  };
  if (auto v = clean_header(headers, "retry-after")) {
    if (auto secs = parse_u64(*v)) {
      take(*secs > 60 ? kHeaderDelayCap : milliseconds(*secs * 1000));
    } else {
      const std::string text(*v);
      time_t when = curl_getdate(text.c_str(), nullptr);
      if (when != -1) {
        auto d = until(std::chrono::system_clock::from_time_t(when), clock);
        if (d > 0ms) take(d);
      }
    }
  }
  for (std::string_view name : {"anthropic-ratelimit-requests-reset", "anthropic-ratelimit-tokens-reset",
                                "anthropic-ratelimit-input-tokens-reset", "anthropic-ratelimit-output-tokens-reset"}) {
    if (auto v = clean_header(headers, name))
      if (auto t = parse_rfc3339(*v)) take(until(*t, clock));
  }
  for (std::string_view name : {"x-ratelimit-reset-requests", "x-ratelimit-reset-tokens"}) {
    if (auto v = clean_header(headers, name))
      if (auto d = parse_go_duration(*v)) take(ceil_ms(std::min<std::chrono::nanoseconds>(*d, kHeaderDelayCap)));
  }
  return best;
}

std::optional<milliseconds> parse_gemini_retry_info(std::string_view body) {
  auto json = nlohmann::json::parse(body, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  auto err = json.find("error");
  if (err == json.end() || !err->is_object()) return std::nullopt;
  auto details = err->find("details");
  if (details == err->end() || !details->is_array()) return std::nullopt;
  for (const auto& d : *details) {
    if (!d.is_object()) continue;
    auto type = d.find("@type");
    auto delay = d.find("retryDelay");
    if (type == d.end() || !type->is_string() || type->get<std::string>().find("RetryInfo") == std::string::npos)
      continue;
    if (delay == d.end() || !delay->is_string()) continue;
    if (auto parsed = parse_go_duration(delay->get<std::string>()))
      return ceil_ms(std::min<std::chrono::nanoseconds>(*parsed, kHeaderDelayCap));
  }
  return std::nullopt;
}

milliseconds backoff_delay(std::uint32_t attempt, const core::Clock& clock) {
  std::uint64_t base = 500;
  if (attempt >= 2) {
    const std::uint32_t shift = attempt - 1;
    base = shift >= 40 ? std::numeric_limits<std::uint64_t>::max() : 500ULL << shift;
  }
  const std::uint64_t capped = std::min<std::uint64_t>(base, kBackoffCap.count());
  const auto since_epoch = clock.now().time_since_epoch();
  const auto subsec = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          since_epoch - std::chrono::duration_cast<std::chrono::seconds>(since_epoch))
                          .count();
  const std::uint64_t r = static_cast<std::uint64_t>(subsec) & 0xff;
  return milliseconds(capped + (capped / 8) * r / 256);
}

bool classify_429_body(std::string_view body) {
  const auto b = lower(body);
  return contains_any(b, {"prepayment credits are depleted", "credits are depleted", "insufficient_quota",
                          "insufficient quota", "credit balance is too low", "billing", "plan and billing",
                          "exceeded your current quota", "free_tier"});
}

std::vector<std::string> strip_unsupported_params(nlohmann::json& body, std::string_view error_text) {
  std::vector<std::string> removed;
  const auto e = lower(error_text);
  if (!contains_any(e, {"deprecated", "unsupported", "not supported", "is not allowed", "no longer supported"}))
    return removed;
  if (!body.is_object()) return removed;
  for (std::string_view name : {"temperature", "top_p", "top_k", "max_tokens", "max_completion_tokens",
                                "response_format", "stop", "frequency_penalty", "presence_penalty", "logit_bias",
                                "logprobs", "n", "seed", "tool_choice", "parallel_tool_calls"}) {
    if (e.find(name) == std::string::npos) continue;
    if (body.erase(std::string(name)) > 0) removed.emplace_back(name);
  }
  return removed;
}

std::optional<std::uint32_t> parse_max_output_limit_from_error(std::string_view error_text) {
  const auto e = lower(error_text);
  if (!contains_any(e, {"max_tokens", "max_completion_tokens", "maxoutputtokens", "output tokens",
                        "completion tokens"}))
    return std::nullopt;
  if (!contains_any(e, {"maximum", "at most", "too large", "less than or equal", "greater than", "> "}))
    return std::nullopt;
  std::optional<std::uint32_t> best;
  for (std::size_t i = 0; i < e.size();) {
    if (e[i] < '0' || e[i] > '9') {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < e.size() && e[i] >= '0' && e[i] <= '9') ++i;
    std::uint64_t v = 0;
    auto [ptr, ec] = std::from_chars(e.data() + start, e.data() + i, v);
    if (ec != std::errc()) continue;
    if (v < 256 || v > 2'000'000) continue;
    if (!best || v < *best) best = static_cast<std::uint32_t>(v);
  }
  return best;
}

bool clamp_max_tokens_on_limit_error(nlohmann::json& body, std::string_view error_text, std::string_view model) {
  auto limit = parse_max_output_limit_from_error(error_text);
  if (!limit) return false;
  cache_model_max_tokens(model, *limit);
  bool lowered = false;
  if (!body.is_object()) return false;
  for (const char* key : {"max_tokens", "max_completion_tokens"}) {
    auto it = body.find(key);
    if (it == body.end() || !it->is_number_integer()) continue;
    if (it->is_number_unsigned() ? it->get<std::uint64_t>() > *limit
                                 : (it->get<std::int64_t>() >= 0 && it->get<std::int64_t>() > *limit)) {
      *it = *limit;
      lowered = true;
    }
  }
  return lowered;
}

std::string truncate_for_log(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::size_t cut = limit;
  // Back up to the start of a character.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...";
}

std::optional<std::string> json_field(std::string_view body, std::string_view key) {
  auto json = nlohmann::json::parse(body, nullptr, false);
  if (!json.is_object()) return std::nullopt;
  auto it = json.find(key);
  if (it == json.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

LlmResult<http::Response> cloud_send_with_retry(const GenericLlmClient& client, const CloudSend& send) {
  const auto& clock = client.clock();
  auto& sleeper = client.sleeper();
  auto& permits = client.cloud_permits();
  permits.acquire();
  struct Release {
    CloudPermits& p;
    ~Release() { p.release(); }
  } release{permits};

  if (!client.http_client()) return std::unexpected(PipelineError::http(fmt::format("{}: no HTTP client", send.label)));

  proactive_throttle(send.label, send.bucket, clock, sleeper);

  if (auto open = breaker_check(send.bucket, clock)) {
    const auto secs = whole_secs_at_least_1(open->remaining);
    if (open->quota_exhausted)
      return std::unexpected(PipelineError::quota_exhausted(
          fmt::format("{}: cloud quota/credits exhausted; cooling down ~{}s", send.label, secs)));
    return std::unexpected(PipelineError::rate_limited(secs));
  }

  for (std::uint32_t attempt = 1;; ++attempt) {
    const auto request = send.make_request();
    http::HttpResult<http::Response> result;
    std::optional<http::Response> head;
    if (send.stream) {
      http::StreamHandler wrapped;
      wrapped.on_head = [&](const http::Response& h) {
        head = h;
        return send.stream->on_head ? send.stream->on_head(h) : true;
      };
      wrapped.on_data = send.stream->on_data;
      result = client.http_client()->stream(request, wrapped);
      // A 2xx whose body broke off is an answer with a failed read, never a retry.
      if (!result && head && head->success()) {
        if (send.stream_read_error) *send.stream_read_error = format_error_chain(result.error());
        result = std::move(*head);
      }
    } else {
      result = client.http_client()->send(request);
    }
    if (!result) {
      const auto text = format_error_chain(result.error());
      if (transient_transport(result.error()) && attempt <= send.repeats) {
        const auto delay = backoff_delay(attempt, clock);
        spdlog::warn("Retrying after network error provider={} attempt={} delay_ms={} error={} reason=network",
                     send.label, attempt, delay.count(), text);
        sleeper.sleep_for(delay);
        continue;
      }
      return std::unexpected(PipelineError::http(fmt::format("{}: {}", send.label, text)));
    }

    auto& response = *result;
    record_rate_limit_snapshot(send.bucket, response.headers, clock);

    if (response.status == 429) {
      const auto header_delay = compute_retry_delay(response.headers, clock);
      const std::string& body = response.body;
      if (classify_429_body(body)) {
        breaker_open(send.bucket, kQuotaBreaker, true, clock);
        spdlog::warn(
            "Cloud quota/credits exhausted; not retrying (opening circuit breaker) provider={} attempt={} "
            "reason=quota_exhausted",
            send.label, attempt);
        return std::unexpected(
            PipelineError::quota_exhausted(fmt::format("{}: {}", send.label, truncate_for_log(body, 300))));
      }
      milliseconds wait = header_delay ? *header_delay
                                       : parse_gemini_retry_info(body).value_or(backoff_delay(attempt, clock));
      if (attempt <= send.repeats) {
        spdlog::warn("Retrying transient cloud failure provider={} attempt={} status=429 delay_ms={} reason=rate_limit",
                     send.label, attempt, wait.count());
        sleeper.sleep_for(wait);
        continue;
      }
      breaker_open(send.bucket, std::min(wait, kPersistentRateLimitBreakerCap), false, clock);
      spdlog::warn("Cloud rate limit persisted after retries; backing off provider={} attempt={} reason=rate_limit",
                   send.label, attempt);
      return std::unexpected(PipelineError::rate_limited(whole_secs_at_least_1(wait)));
    }

    if (response.status >= 500 && response.status <= 599 && attempt <= send.repeats) {
      milliseconds wait = backoff_delay(attempt, clock);
      if (response.status == 503 || response.status == 529)
        if (auto d = compute_retry_delay(response.headers, clock)) wait = *d;
      spdlog::warn("Retrying transient cloud failure provider={} attempt={} status={} delay_ms={} reason={}",
                   send.label, attempt, response.status, wait.count(),
                   response.status == 529 ? "overloaded" : "server_error");
      sleeper.sleep_for(wait);
      continue;
    }
    return std::move(response);
  }
}

}  // namespace parvix::ai::llm
