#pragma once
// The stored matter subtype suggestions of the subtype classifier: one pending
// suggestion per project until the user confirms or dismisses it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "parvix/core/json.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store::subtype_classifier {

struct SubtypeSuggestion {
  std::string subtype;
  double confidence = 0.0;
  std::optional<std::string> rationale;
  std::int64_t created_at = 0;

  static constexpr std::string_view json_name = "SubtypeSuggestion";
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const SubtypeSuggestion&) const = default;
};

// The project's suggestion; none when there is none or the read fails.
std::optional<SubtypeSuggestion> read_suggestion(const ValidatedStore& store, std::int64_t project_id);

// Deleting an absent suggestion succeeds.
StoreResult<void> delete_suggestion(const ValidatedStore& store, std::int64_t project_id);

// Makes the suggested subtype the project's `project_subtype` (stamping its
// `updated_at` with `now`) and deletes the suggestion, in one transaction that
// touches no other column of the project. None, with nothing changed, when
// there is no suggestion or no such project.
StoreResult<std::optional<std::string>> confirm_suggestion(const ValidatedStore& store, std::int64_t project_id,
                                                           std::int64_t now);

}  // namespace parvix::store::subtype_classifier
