// Company name keys, the company a subject names and the filing switches.
#include "parvix/store/filing_names.hpp"

#include <algorithm>
#include <array>

#include "parvix/core/env.hpp"
#include "parvix/core/unicode.hpp"

namespace parvix::store::filing_rules {

namespace {

namespace uni = core::unicode;

constexpr std::array<std::string_view, 23> kLegalForms = {
    "co",  "ag",   "ab",   "sa",    "nv",      "bv",      "pc",      "lp",          "inc",         "llc",     "ltd", "plc",
    "llp", "corp", "gmbh", "pllc", "group",   "limited", "company", "holding",     "holdings",    "corporation",
    "incorporated"};

constexpr std::array<std::string_view, 73> kGenericNames = {
    "care",      "arrow",    "target",   "focus",        "summit",    "align",     "alignment",  "bridge",
    "insight",   "vision",   "pioneer",  "elevate",      "harmony",   "apex",      "nexus",      "core",
    "prime",     "united",   "national", "international", "american", "first",     "central",    "general",
    "standard",  "premier",  "advance",  "advanced",     "guardian",  "liberty",   "trust",      "legacy",
    "health",    "energy",   "systems",  "solutions",    "services",  "technologies", "partners", "capital",
    "financial", "bank",     "university", "security",   "data",      "cloud",     "digital",    "network",
    "networks",  "group",    "media",    "labs",         "studio",    "works",     "update",     "renewal",
    "review",    "meeting",  "weekly",   "sync",         "demo",      "pricing",   "contract",   "proposal",
    "invoice",   "support",  "team",     "office",       "hours",     "pilot",     "launch",     "plan", "global"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// Runs of letters and digits as written.
std::vector<std::string> runs(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto c = uni::decode_next(text, pos);
    if (uni::is_alphanumeric(c)) {
      uni::append_utf8(current, c);
    } else if (!current.empty()) {
      out.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

std::size_t key_chars(const std::vector<std::string>& key) {
  std::size_t n = 0;
  for (const auto& w : key) n += uni::char_count(w);
  return n;
}

std::string joined(const std::vector<std::string>& key) {
  std::string out;
  for (const auto& w : key) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

// Whether `needle` occurs as a contiguous run of `hay`.
bool contains_run(const std::vector<std::string>& hay, const std::vector<std::string>& needle) {
  if (needle.empty() || needle.size() > hay.size()) return false;
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

std::string_view strip_reply_prefixes(std::string_view text) {
  static constexpr std::array<std::string_view, 7> kPrefixes = {
      "re:", "fw:", "fwd:", "aw:", "sv:", "out of office:", "automatic reply:"};
  text = uni::trim(text);
  for (bool stripped = true; stripped && text.size() >= 3;) {
    stripped = false;
    auto lower = uni::ascii_lower(text.substr(0, std::min<std::size_t>(text.size(), 16)));
    for (auto prefix : kPrefixes) {
      if (lower.starts_with(prefix)) {
        text = uni::trim_start(text.substr(prefix.size()));
        stripped = true;
        break;
      }
    }
  }
  return text;
}

bool all_ascii_capitals(std::string_view run) {
  return !run.empty() && std::all_of(run.begin(), run.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

}  // namespace

std::vector<std::string> words(std::string_view text) {
  auto out = runs(text);
  for (auto& w : out) w = uni::to_lower(w);
  return out;
}

std::optional<std::vector<std::string>> company_name_key(std::string_view name) {
  auto key = words(name.substr(0, name.find('(')));
  if (!key.empty() && key.front() == "the") key.erase(key.begin());
  if (key.empty()) return std::nullopt;
  while (key.size() >= 2 && one_of(kLegalForms, key.back())) key.pop_back();
  if (key_chars(key) < 3) return std::nullopt;
  if (key.size() == 1 && one_of(kGenericNames, key.front())) return std::nullopt;
  return key;
}

std::optional<std::int64_t> named_company(std::string_view text,
                                          std::span<const std::pair<std::int64_t, std::string>> companies,
                                          const std::set<std::string>& excluded_keys) {
  auto stripped = strip_reply_prefixes(text);
  auto w = words(stripped);
  if (w.empty()) return std::nullopt;
  std::set<std::string> caps;
  for (auto& run : runs(stripped))
    if (all_ascii_capitals(run)) caps.insert(std::move(run));

  struct Match {
    std::int64_t id;
    std::vector<std::string> key;
  };
  std::vector<Match> matches;
  for (const auto& [id, name] : companies) {
    auto key = company_name_key(name);
    if (!key || excluded_keys.contains(joined(*key))) continue;
    auto chars = key_chars(*key);
    bool hit = false;
    if (chars >= 4) {
      hit = contains_run(w, *key);
    } else if (chars == 3 && key->size() == 1) {
      hit = caps.contains(uni::to_upper(key->front())) && std::find(w.begin(), w.end(), key->front()) != w.end();
    }
    if (hit) matches.push_back({id, std::move(*key)});
  }

  std::set<std::int64_t> ids;
  for (const auto& m : matches) {
    bool inside_longer = std::any_of(matches.begin(), matches.end(), [&](const Match& other) {
      return other.key.size() > m.key.size() && contains_run(other.key, m.key);
    });
    if (!inside_longer) ids.insert(m.id);
  }
  if (ids.size() != 1) return std::nullopt;
  return *ids.begin();
}

bool env_on(std::string_view name) {
  auto v = core::env::read_normalized(name);
  if (!v) return true;
  return !(*v == "0" || *v == "off" || *v == "false");
}

}  // namespace parvix::store::filing_rules
