#pragma once
// The records of one extraction run over one document: what the extraction
// engines build and the graph and vector sinks consume.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "parvix/core/json.hpp"

namespace parvix::core::extraction {

// The kind of an extracted entity; a custom kind carries its own text.
class EntityType {
 public:
  enum class Kind { Person, Org, Project, Issue, Task, Commitment, Decision, Risk, Custom };

  EntityType() = default;
  EntityType(Kind kind) : kind_(kind) {}  // NOLINT: a fixed kind converts implicitly
  static EntityType custom(std::string text) {
    EntityType t(Kind::Custom);
    t.custom_text_ = std::move(text);
    return t;
  }

  Kind kind() const { return kind_; }
  // The custom kind's text; empty for the fixed kinds.
  const std::string& custom_text() const { return custom_text_; }

  // "person", "org", "project", "issue", "task", "commitment", "decision",
  // "risk", or the slug of the custom text (which may be empty).
  std::string as_slug() const;

  bool operator==(const EntityType&) const = default;

 private:
  Kind kind_ = Kind::Person;
  std::string custom_text_{};
};

// The document handed to an extraction engine.
struct NormalizedDocument {
  std::string doc_id{};
  std::string workspace_id{};
  std::string source_type{};
  std::string text{};  // the document's full text
  std::optional<std::string> source_ref{};
  std::optional<std::string> title{};
  json::Value metadata{};
};

struct ExtractionMention {
  std::string id{};
  std::string text{};
  std::string normalized_text{};
  EntityType entity_type{};
  std::optional<float> confidence{};
  std::uint64_t start = 0;  // byte offsets into the document text
  std::uint64_t end = 0;
};

struct ExtractionEntity {
  std::string id{};
  std::string name{};
  std::vector<std::string> aliases{};
  EntityType entity_type{};
  std::optional<float> confidence{};
  std::optional<json::Value> attributes{};  // an object in practice
};

struct ExtractionEdge {
  std::string id{};
  std::string from{};  // entity ids
  std::string to{};
  std::string relation{};
  std::optional<float> confidence{};
  std::optional<json::Value> properties{};  // an object in practice
};

inline constexpr std::string_view kExtractionSchemaVersion = "v1";

struct NormalizedExtractionV1 {
  NormalizedDocument document{};
  std::string schema_version{kExtractionSchemaVersion};
  std::vector<ExtractionMention> mentions{};
  std::vector<ExtractionEntity> entities{};
  std::vector<ExtractionEdge> edges{};
  std::optional<std::string> summary{};
  std::optional<json::Value> features{};  // document-level, an object in practice
};

}  // namespace parvix::core::extraction
