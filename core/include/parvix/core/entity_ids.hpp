#pragma once
// Text normalisers and canonical ids of extracted entities, edges and mentions.
// Ids are stored with the extracted graph and compared with ids computed later,
// by either program, so every function here must stay byte-identical for the
// same input. All are pure; an absent result is an ordinary value.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "parvix/core/extraction.hpp"
#include "parvix/core/json.hpp"

namespace parvix::core::extraction {

inline constexpr std::string_view kIdVersion = "v1";

// NFKC, full lower-casing (final-sigma rule), white space collapsed, trimmed.
std::string normalize_unicode(std::string_view text);

// Every run of Unicode white space becomes one space; no trimming.
std::string collapse_whitespace(std::string_view text);

// The normalised text with every run of characters that are not ASCII letters or
// digits turned into one "-", and "-" trimmed from both ends. May be empty.
std::string normalize_slug(std::string_view text);

// The normalised text keeping ASCII letters and digits, space, "-", "." and "_"
// (and ":" when `allow_colon`), every other character made a space, then
// collapsed and trimmed. May be empty.
std::string sanitize_token_like(std::string_view text, bool allow_colon);

// "local@registrable-domain", normalised; none when the text holds no usable
// address.
std::optional<std::string> normalize_email(std::string_view text);

// The registrable domain of a host, domain, URL or address: the last two labels,
// or three when the last two are one of a fixed list of two-level public
// suffixes. None when the text holds no usable domain.
std::optional<std::string> normalize_domain(std::string_view text);

// The organisation name as token text without legal suffixes ("inc", "ltd", ...).
std::string normalize_org_name(std::string_view name);

// First 24 hex digits of SHA-256 over the parts, each followed by 0x1F.
std::string hash_key(std::span<const std::string_view> parts);
std::string hash_key(std::initializer_list<std::string_view> parts);

// Canonical ids: "<kind>:v1:<parts joined by ':'>". No state.
struct CanonicalIdBuilder {
  static std::optional<std::string> person_id(std::optional<std::string_view> email,
                                              std::optional<std::string_view> name,
                                              std::optional<std::string_view> org);
  static std::optional<std::string> org_id(std::optional<std::string_view> domain,
                                           std::optional<std::string_view> name);
  static std::optional<std::string> project_id(std::string_view token, std::string_view label);
  static std::optional<std::string> issue_id(std::optional<std::string_view> stable_key, std::string_view token,
                                             std::string_view first_label, std::string_view second_label);
  // Independent of the order in which the endpoints are given.
  static std::string edge_id(std::string_view first_endpoint, std::string_view second_endpoint,
                             std::string_view relation);
  static std::string mention_id(std::string_view doc_ref, const EntityType& entity_type, std::string_view text,
                                std::uint64_t start, std::uint64_t end);
};

// The attribute keys an entity of this type may keep.
std::span<const std::string_view> allowed_attribute_keys(const EntityType& entity_type);
std::span<const std::string_view> allowed_edge_keys();
std::span<const std::string_view> allowed_feature_keys();

// Keeps only the allowed keys of a JSON object. A value that is not an object is
// removed (count 1); otherwise the count is the number of keys removed, and an
// object left empty is removed as well (without adding to the count).
std::uint64_t sanitize_object_keys(std::optional<json::Value>& value, std::span<const std::string_view> allowed);

struct SanitizeCounts {
  std::uint64_t entity_keys = 0;
  std::uint64_t edge_keys = 0;
  std::uint64_t feature_keys = 0;

  bool operator==(const SanitizeCounts&) const = default;
};

// Strips entity attributes (by entity type), edge properties and the
// document-level features down to their allowed keys.
SanitizeCounts sanitize_extraction_features(NormalizedExtractionV1& extraction);

}  // namespace parvix::core::extraction
