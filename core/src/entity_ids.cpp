#include "parvix/core/entity_ids.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>

#include "parvix/core/hash.hpp"
#include "parvix/core/unicode.hpp"

namespace parvix::core::extraction {

namespace {

constexpr std::array<std::string_view, 14> kLegalSuffixes = {
    "inc", "incorporated", "llc", "l.l.c", "ltd", "limited", "corp", "corporation", "co", "company", "gmbh", "ag",
    "plc", "sa"};

constexpr std::array<std::string_view, 13> kTwoLevelSuffixes = {
    "co.uk", "ac.uk", "co.jp", "co.in", "co.nz", "org.uk", "gov.uk", "com.au", "com.br", "com.mx", "com.sg",
    "com.tr", "com.cn"};

constexpr std::array<std::string_view, 6> kPersonKeys = {"email", "name", "org", "title", "role", "phone"};
constexpr std::array<std::string_view, 4> kOrgKeys = {"domain", "name", "website", "industry"};
constexpr std::array<std::string_view, 3> kProjectKeys = {"code", "status", "workspace"};
constexpr std::array<std::string_view, 10> kWorkItemKeys = {
    "stable_key", "description", "text", "status", "priority", "severity", "owner", "due_at",
    "friendly_description", "category"};
constexpr std::array<std::string_view, 3> kCustomKeys = {"text", "description", "friendly_description"};
constexpr std::array<std::string_view, 5> kEdgeKeys = {"evidence", "source", "weight", "first_seen_at",
                                                       "last_seen_at"};
constexpr std::array<std::string_view, 1> kFeatureKeys = {"project_id"};

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::ranges::find(list, word) != list.end();
}

std::string make_id(std::string_view kind, std::string_view parts) {
  return fmt::format("{}:{}:{}", kind, kIdVersion, parts);
}

std::string_view trim_dots(std::string_view s) {
  while (s.starts_with('.')) s.remove_prefix(1);
  while (s.ends_with('.')) s.remove_suffix(1);
  return s;
}

std::string_view core_of_token(std::string_view token) {
  while (!token.empty() && !is_ascii_alnum(token.front())) token.remove_prefix(1);
  while (!token.empty() && !is_ascii_alnum(token.back())) token.remove_suffix(1);
  return token;
}

}  // namespace

std::string collapse_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool in_run = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = unicode::decode_next(text, pos);
    if (unicode::is_white_space(c)) {
      if (!in_run) out += ' ';
      in_run = true;
    } else {
      out.append(text.substr(start, pos - start));
      in_run = false;
    }
  }
  return out;
}

std::string normalize_unicode(std::string_view text) {
  return std::string(unicode::trim(collapse_whitespace(unicode::to_lower(unicode::nfkc(text)))));
}

std::string normalize_slug(std::string_view text) {
  const std::string normalized = normalize_unicode(text);
  std::string out;
  out.reserve(normalized.size());
  bool previous_separator = false;
  // Every byte of a non-ASCII character is a separator, and a run of separators
  // gives one "-", so walking bytes gives the same slug as walking characters.
  for (char c : normalized) {
    if (is_ascii_alnum(c)) {
      out += c;
      previous_separator = false;
    } else {
      if (!previous_separator) out += '-';
      previous_separator = true;
    }
  }
  std::string_view slug = out;
  while (slug.starts_with('-')) slug.remove_prefix(1);
  while (slug.ends_with('-')) slug.remove_suffix(1);
  return std::string(slug);
}

std::string sanitize_token_like(std::string_view text, bool allow_colon) {
  const std::string normalized = normalize_unicode(text);
  std::string kept;
  kept.reserve(normalized.size());
  for (std::size_t pos = 0; pos < normalized.size();) {
    const char32_t c = unicode::decode_next(normalized, pos);
    const bool keep = c < 0x80 && (is_ascii_alnum(static_cast<char>(c)) || c == U' ' || c == U'-' || c == U'.' ||
                                   c == U'_' || (allow_colon && c == U':'));
    kept += keep ? static_cast<char>(c) : ' ';
  }
  return std::string(unicode::trim(collapse_whitespace(kept)));
}

std::optional<std::string> normalize_domain(std::string_view text) {
  const std::string normalized = normalize_unicode(text);
  std::string_view s = normalized;
  if (auto at = s.rfind('@'); at != std::string_view::npos) s.remove_prefix(at + 1);
  if (auto scheme = s.find("://"); scheme != std::string_view::npos) s.remove_prefix(scheme + 3);
  if (auto slash = s.find('/'); slash != std::string_view::npos) s = s.substr(0, slash);
  if (auto colon = s.find(':'); colon != std::string_view::npos) s = s.substr(0, colon);
  s = trim_dots(s);
  if (s.empty() || s.find('.') == std::string_view::npos) return std::nullopt;

  std::vector<std::string_view> labels;
  for (std::size_t start = 0; start <= s.size();) {
    std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) dot = s.size();
    if (dot > start) labels.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
  const std::size_t n = labels.size();
  if (n < 2) return std::nullopt;
  const std::string tail = fmt::format("{}.{}", labels[n - 2], labels[n - 1]);
  if (n >= 3 && contains(kTwoLevelSuffixes, tail)) return fmt::format("{}.{}", labels[n - 3], tail);
  return tail;
}

std::optional<std::string> normalize_email(std::string_view text) {
  const std::string normalized = normalize_unicode(text);
  std::string_view s = normalized;
  if (s.starts_with("mailto:")) s.remove_prefix(7);
  const auto at = s.find('@');
  if (at == std::string_view::npos || s.find('@', at + 1) != std::string_view::npos) return std::nullopt;
  const std::string_view local = unicode::trim(s.substr(0, at));
  const std::string_view domain_text = unicode::trim(s.substr(at + 1));
  if (local.empty() || domain_text.empty()) return std::nullopt;
  auto domain = normalize_domain(domain_text);
  if (!domain) return std::nullopt;
  return fmt::format("{}@{}", local, *domain);
}

std::string normalize_org_name(std::string_view name) {
  const std::string tokens = sanitize_token_like(name, false);
  if (tokens.empty()) return tokens;
  std::string out;
  std::string_view rest = tokens;
  while (true) {
    const auto space = rest.find(' ');
    const std::string_view token = rest.substr(0, space);
    if (!contains(kLegalSuffixes, core_of_token(token))) {
      if (!out.empty()) out += ' ';
      out.append(token);
    }
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  return std::string(unicode::trim(out));
}

std::string hash_key(std::span<const std::string_view> parts) {
  std::string data;
  for (auto part : parts) {
    data.append(part);
    data += '\x1f';
  }
  return sha256_hex(data).substr(0, 24);
}

std::string hash_key(std::initializer_list<std::string_view> parts) {
  return hash_key(std::span<const std::string_view>(parts.begin(), parts.size()));
}

std::optional<std::string> CanonicalIdBuilder::person_id(std::optional<std::string_view> email,
                                                         std::optional<std::string_view> name,
                                                         std::optional<std::string_view> org) {
  if (email) {
    if (auto address = normalize_email(*email)) return make_id("person", *address);
  }
  const std::string name_token = sanitize_token_like(name.value_or(""), false);
  if (name_token.empty()) return std::nullopt;
  const std::string org_name = normalize_org_name(org.value_or(""));
  if (!org_name.empty()) return make_id("person", fmt::format("{}:{}", name_token, org_name));
  return make_id("person", name_token);
}

std::optional<std::string> CanonicalIdBuilder::org_id(std::optional<std::string_view> domain,
                                                      std::optional<std::string_view> name) {
  if (domain) {
    if (auto d = normalize_domain(*domain)) return make_id("org", *d);
  }
  const std::string org_name = normalize_org_name(name.value_or(""));
  if (org_name.empty()) return std::nullopt;
  return make_id("org", org_name);
}

std::optional<std::string> CanonicalIdBuilder::project_id(std::string_view token, std::string_view label) {
  const std::string token_part = sanitize_token_like(token, true);
  const std::string slug_part = normalize_slug(label);
  if (token_part.empty() || slug_part.empty()) return std::nullopt;
  return make_id("project", fmt::format("{}:{}", token_part, slug_part));
}

std::optional<std::string> CanonicalIdBuilder::issue_id(std::optional<std::string_view> stable_key,
                                                        std::string_view token, std::string_view first_label,
                                                        std::string_view second_label) {
  if (stable_key) {
    const std::string slug = normalize_slug(*stable_key);
    if (!slug.empty()) return make_id("issue", slug);
  }
  const std::string token_part = sanitize_token_like(token, true);
  const std::string first = normalize_slug(first_label);
  const std::string second = normalize_slug(second_label);
  if (token_part.empty() || first.empty()) return std::nullopt;
  return make_id("issue", hash_key({token_part, first, second}));
}

std::string CanonicalIdBuilder::edge_id(std::string_view first_endpoint, std::string_view second_endpoint,
                                        std::string_view relation) {
  const std::string relation_part = normalize_slug(relation);
  // std::string_view compares like memcmp: by unsigned bytes, a proper prefix first.
  const auto [lesser, greater] = std::minmax(first_endpoint, second_endpoint);
  return make_id("edge", hash_key({lesser, greater, relation_part}));
}

std::string CanonicalIdBuilder::mention_id(std::string_view doc_ref, const EntityType& entity_type,
                                           std::string_view text, std::uint64_t start, std::uint64_t end) {
  const std::string slug = entity_type.as_slug();
  const std::string normalized = normalize_unicode(text);
  const std::string start_text = std::to_string(start);
  const std::string end_text = std::to_string(end);
  return make_id("mention", hash_key({doc_ref, slug, normalized, start_text, end_text}));
}

std::span<const std::string_view> allowed_attribute_keys(const EntityType& entity_type) {
  using Kind = EntityType::Kind;
  switch (entity_type.kind()) {
    case Kind::Person: return kPersonKeys;
    case Kind::Org: return kOrgKeys;
    case Kind::Project: return kProjectKeys;
    case Kind::Issue:
    case Kind::Task:
    case Kind::Commitment:
    case Kind::Decision:
    case Kind::Risk: return kWorkItemKeys;
    case Kind::Custom: return kCustomKeys;
  }
  return kCustomKeys;
}

std::span<const std::string_view> allowed_edge_keys() { return kEdgeKeys; }
std::span<const std::string_view> allowed_feature_keys() { return kFeatureKeys; }

std::uint64_t sanitize_object_keys(std::optional<json::Value>& value, std::span<const std::string_view> allowed) {
  if (!value) return 0;
  if (!value->is_object()) {
    value.reset();
    return 1;
  }
  std::uint64_t removed = 0;
  for (auto it = value->begin(); it != value->end();) {
    if (std::ranges::find(allowed, std::string_view(it.key())) == allowed.end()) {
      it = value->erase(it);
      ++removed;
    } else {
      ++it;
    }
  }
  if (value->empty()) value.reset();
  return removed;
}

SanitizeCounts sanitize_extraction_features(NormalizedExtractionV1& extraction) {
  SanitizeCounts counts;
  for (auto& entity : extraction.entities)
    counts.entity_keys += sanitize_object_keys(entity.attributes, allowed_attribute_keys(entity.entity_type));
  for (auto& edge : extraction.edges) counts.edge_keys += sanitize_object_keys(edge.properties, kEdgeKeys);
  counts.feature_keys = sanitize_object_keys(extraction.features, kFeatureKeys);
  return counts;
}

}  // namespace parvix::core::extraction
