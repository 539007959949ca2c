#pragma once
// People of the workspace: the contact record, the person row of the people
// views (with the company's name and the personal CRM profile), and files
// attached to prompt owners.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "parvix/core/json.hpp"

namespace parvix::core {

// A contact: one row of `people`.
struct Person {
  std::int64_t id = 0;
  std::string name;
  std::string email;
  std::optional<std::int64_t> company_id;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;

  static constexpr std::string_view json_name = "Person";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
  bool operator==(const Person&) const = default;
};

// One person as the people views and the personal CRM profile list show it.
// The field order is the result-column order and the JSON key order.
struct PersonRow {
  std::int64_t id = 0;
  std::string name;
  std::string email;
  std::optional<std::string> display_name;
  std::optional<std::string> title;
  std::optional<std::string> phone;
  std::optional<std::int64_t> company_id;
  std::optional<std::string> company_name;
  std::optional<std::int64_t> is_external;  // 0 or 1 as stored
  std::optional<std::int64_t> last_seen_at;
  std::optional<std::string> relationship_stage;
  std::optional<std::int64_t> relationship_strength;
  std::optional<std::string> relationship_strength_source;
  std::optional<std::int64_t> priority_level;
  std::optional<std::string> priority_level_source;
  std::optional<std::int64_t> next_follow_up_at;
  std::optional<std::string> crm_notes;
  std::optional<std::int64_t> crm_updated_at;
  std::int64_t created_at = 0;

  static constexpr std::string_view json_name = "PersonRow";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
  bool operator==(const PersonRow&) const = default;
};

// One file attached to a prompt owner (a project-type prompt, a project, …):
// a row of `prompt_attachments`. Copies are deep.
struct PromptAttachment {
  std::int64_t id = 0;
  std::string owner_type;
  std::string owner_id;
  std::string filename;
  std::string file_type;
  std::optional<std::string> original_path;
  std::string extracted_text;
  std::int64_t char_count = 0;
  std::int64_t created_at = 0;
  std::optional<std::string> summary_snippet;
  std::optional<std::string> cloud_doc_id;
  std::optional<std::string> sha256;
  std::optional<std::int64_t> synced_at;
  std::optional<std::int64_t> deleted_at;  // set when soft-deleted

  bool operator==(const PromptAttachment&) const = default;
};

}  // namespace parvix::core
