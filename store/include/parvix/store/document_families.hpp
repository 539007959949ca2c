#pragma once
// Document families (one logical file, one `documents` row per version): the
// content-reference reader, the family and version records, and the queries
// that list them by company, project or person and pin a family to a project.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/json.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/sqlite.hpp"

namespace parvix::store {

class ValidatedStore;

namespace json = core::json;

// The "attachment_id" and "email_id" members of a content reference: each only
// when it is a JSON integer inside the signed 64-bit range.
struct AttachmentRef {
  std::optional<std::int64_t> attachment_id;
  std::optional<std::int64_t> email_id;
};
AttachmentRef parse_attachment_ref(std::string_view content_ref);

struct DocumentFamilySummary {
  std::int64_t family_id = 0;
  std::string display_name;
  std::optional<std::string> doc_kind;
  std::optional<std::string> doc_subtype;
  std::int64_t version_count = 0;
  std::int64_t first_seen_at = 0;
  std::int64_t last_seen_at = 0;
  std::optional<std::int64_t> primary_project_id;
  bool pinned = false;
  std::optional<std::string> latest_doc_id;
  std::optional<std::string> latest_source_system;
  std::optional<std::int64_t> latest_attachment_id;
  std::optional<std::int64_t> latest_email_id;
  std::optional<std::string> latest_from_email;
  std::optional<std::string> latest_from_name;
  std::optional<std::string> latest_direction;

  static constexpr std::string_view json_name = "DocumentFamilySummary";
  void write_json(json::ObjectWriter& w) const;
};

struct DocumentVersionSummary {
  std::string doc_id;
  std::int64_t family_id = 0;
  std::string doc_type;
  std::string source_system;
  std::int64_t occurred_at = 0;
  std::optional<std::string> filename;
  std::optional<std::int64_t> attachment_id;
  std::optional<std::int64_t> email_id;
  std::optional<std::int64_t> project_id;

  static constexpr std::string_view json_name = "DocumentVersionSummary";
  void write_json(json::ObjectWriter& w) const;
};

// One row of a family query, whose columns carry the record's names (the
// content reference as "latest_content_ref").
StoreResult<DocumentFamilySummary> family_summary_from_row(const Row& row);

// Whose families a list shows.
enum class FamilyOwner { Company, Project, Person };

struct FamilyPage {
  std::optional<std::string> doc_kind;  // none: every kind
  std::int64_t limit = 200;             // 0 or more
  std::int64_t offset = 0;
};

// Newest last_seen_at first. A project's own families; a company's are those
// of its projects and those whose attachments' mail its people sent or
// received; a person's only the latter.
StoreResult<std::vector<DocumentFamilySummary>> list_document_families(const ValidatedStore& store, FamilyOwner owner,
                                                                       std::int64_t owner_id, const FamilyPage& page);
// Every version of the family, newest occurred_at first.
StoreResult<std::vector<DocumentVersionSummary>> list_document_versions(const ValidatedStore& store,
                                                                        std::int64_t family_id);
// Sets the family's project (none: no project) and marks it pinned.
StoreResult<void> pin_document_family(const ValidatedStore& store, std::int64_t family_id,
                                      std::optional<std::int64_t> project_id);

}  // namespace parvix::store
