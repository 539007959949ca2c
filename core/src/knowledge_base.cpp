#include "parvix/core/knowledge_base.hpp"

namespace parvix::core {

namespace {
bool contains_any(std::string_view path, const std::vector<std::string>& fragments) {
  for (const auto& f : fragments)
    if (path.find(f) != std::string_view::npos) return true;
  return false;
}
}  // namespace

bool KnowledgeBaseConfig::admits_path(std::string_view path) const {
  if (contains_any(path, exclude_globs)) return false;
  return include_globs.empty() || contains_any(path, include_globs);
}

void KnowledgeBaseConfig::read_json(json::ObjectReader& r) {
  r.defaulted("enabled", enabled)
      .defaulted("folders", folders)
      .defaulted("include_globs", include_globs)
      .defaulted("exclude_globs", exclude_globs)
      .defaulted("top_k", top_k)
      .defaulted("max_block_chars", max_block_chars)
      .optional("last_indexed_at", last_indexed_at)
      .defaulted("last_indexed_files", last_indexed_files)
      .defaulted("last_indexed_chunks", last_indexed_chunks)
      .optional("active_embedding_dim", active_embedding_dim)
      .optional("active_embedding_model", active_embedding_model);
}

void KnowledgeBaseConfig::write_json(json::ObjectWriter& w) const {
  w.field("enabled", enabled)
      .field("folders", folders)
      .field("include_globs", include_globs)
      .field("exclude_globs", exclude_globs)
      .field("top_k", top_k)
      .field("max_block_chars", max_block_chars)
      .field("last_indexed_at", last_indexed_at)
      .field("last_indexed_files", last_indexed_files)
      .field("last_indexed_chunks", last_indexed_chunks)
      .field("active_embedding_dim", active_embedding_dim)
      .field("active_embedding_model", active_embedding_model);
}

void ReferenceSourceConfig::read_json(json::ObjectReader& r) {
  r.required("source_id", source_id)
      .required("label", label)
      .defaulted("enabled", enabled)
      .defaulted("tags", tags)
      .defaulted("freshness_sla_hours", freshness_sla_hours)
      .optional("refreshed_at", refreshed_at)
      .optional("updated_at", updated_at);
}

void ReferenceSourceConfig::write_json(json::ObjectWriter& w) const {
  w.field("source_id", source_id)
      .field("label", label)
      .field("enabled", enabled)
      .field("tags", tags)
      .field("freshness_sla_hours", freshness_sla_hours)
      .field("refreshed_at", refreshed_at)
      .field("updated_at", updated_at);
}

void StarterKitAssetState::read_json(json::ObjectReader& r) {
  r.required("fingerprint", fingerprint).required("version", version).required("updated_at", updated_at);
}

void StarterKitAssetState::write_json(json::ObjectWriter& w) const {
  w.field("fingerprint", fingerprint).field("version", version).field("updated_at", updated_at);
}

void StarterKitState::read_json(json::ObjectReader& r) {
  r.defaulted("kit_versions", kit_versions)
      .defaulted("governance_versions", governance_versions)
      .defaulted("project_prompts", project_prompts)
      .defaulted("prompt_rules", prompt_rules)
      .defaulted("reference_sources", reference_sources)
      .defaulted("reference_documents", reference_documents);
}

void StarterKitState::write_json(json::ObjectWriter& w) const {
  w.field("kit_versions", kit_versions)
      .field("governance_versions", governance_versions)
      .field("project_prompts", project_prompts)
      .field("prompt_rules", prompt_rules)
      .field("reference_sources", reference_sources)
      .field("reference_documents", reference_documents);
}

}  // namespace parvix::core

namespace parvix::core::domain {

std::vector<ReferenceSourceConfig> default_reference_sources() {
  ReferenceSourceConfig global;
  global.source_id = "global";
  global.label = "Global Reference Library";
  global.enabled = true;
  global.tags = {"default"};
  global.freshness_sla_hours = 168;
  return {global};
}

}  // namespace parvix::core::domain
