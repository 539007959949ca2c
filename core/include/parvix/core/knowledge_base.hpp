#pragma once
// Knowledge-folder settings, reference-library sources and the record of what
// industry starter kits put into the workspace.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/json.hpp"

namespace parvix::core {

struct KnowledgeBaseConfig {
  bool enabled = false;
  std::vector<std::string> folders;
  std::vector<std::string> include_globs;  // plain path substrings, no wildcards
  std::vector<std::string> exclude_globs;  // plain path substrings, tested first
  std::uint32_t top_k = 6;
  std::uint32_t max_block_chars = 6000;
  std::optional<std::int64_t> last_indexed_at;
  std::uint32_t last_indexed_files = 0;
  std::uint32_t last_indexed_chunks = 0;
  std::optional<std::uint32_t> active_embedding_dim;
  std::optional<std::string> active_embedding_model;

  // Excerpts retrieval returns: `top_k`, with 0 taken as 1.
  std::uint32_t effective_top_k() const { return top_k == 0 ? 1 : top_k; }
  // Whether a file at `path` is indexed under the include and exclude fragments.
  bool admits_path(std::string_view path) const;

  static constexpr std::string_view json_name = "KnowledgeBaseConfig";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
  bool operator==(const KnowledgeBaseConfig&) const = default;
};

struct ReferenceSourceConfig {
  std::string source_id;
  std::string label;
  bool enabled = false;
  std::vector<std::string> tags;
  std::uint32_t freshness_sla_hours = 168;
  std::optional<std::int64_t> refreshed_at;
  std::optional<std::int64_t> updated_at;

  static constexpr std::string_view json_name = "ReferenceSourceConfig";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
  bool operator==(const ReferenceSourceConfig&) const = default;
};

// One asset as a starter kit applied it.
struct StarterKitAssetState {
  std::string fingerprint;  // lower-case hex SHA-256 of the applied content
  std::string version;
  std::int64_t updated_at = 0;

  static constexpr std::string_view json_name = "StarterKitAssetState";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
  bool operator==(const StarterKitAssetState&) const = default;
};

struct StarterKitState {
  std::map<std::string, std::string> kit_versions;  // normalised business type → kit version
  std::map<std::string, StarterKitAssetState> governance_versions;
  std::map<std::string, StarterKitAssetState> project_prompts;
  std::map<std::string, StarterKitAssetState> prompt_rules;
  std::map<std::string, StarterKitAssetState> reference_sources;
  std::map<std::string, StarterKitAssetState> reference_documents;  // "<source_id>/<file name>"

  static constexpr std::string_view json_name = "StarterKitState";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
  bool operator==(const StarterKitState&) const = default;
};

}  // namespace parvix::core

namespace parvix::core::domain {

// The sources every workspace starts with: the enabled "global" library.
std::vector<ReferenceSourceConfig> default_reference_sources();

}  // namespace parvix::core::domain
