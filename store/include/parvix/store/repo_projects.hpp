#pragma once
// Projects: reading and writing rows of `projects` and the mapping between a
// row and the `Project` record.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/projects.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/sqlite.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

// The texts under which a project's type and status are stored.
std::string project_type_to_db(const core::ProjectType& type);
std::string project_status_to_db(core::ProjectStatus status);

// The columns every project read selects, in this order.
inline constexpr std::string_view kProjectColumns =
    "id, name, description, short_name, code, start_date, end_date, status, project_type, project_subtype, "
    "company_id, aliases, external_source, user_instructions, created_at, updated_at";

// One row of kProjectColumns as a `Project`. Unrecognised status and type texts
// read as Active and Project, unreadable aliases as the empty list; a required
// column holding a value of the wrong storage class is a decode error.
StoreResult<core::Project> row_to_project(const Row& row);

StoreResult<std::optional<core::Project>> get_project(const ValidatedStore& store, std::int64_t project_id);

// The projects whose status is not archived (ignoring case and double quotes),
// most recently active first, projects without activity last, ties by name.
StoreResult<std::vector<core::Project>> list_projects(const ValidatedStore& store);

StoreResult<std::optional<core::Project>> get_project_by_external_source(const ValidatedStore& store,
                                                                         std::string_view external_source);

// Inserts the project (its `id` and `user_instructions` are not written); the new id.
StoreResult<std::int64_t> create_project(const ValidatedStore& store, const core::Project& project);

// Writes every editable column of the row with the project's id, including
// `user_instructions`; `external_source` and `created_at` never change. An id
// without a row changes nothing and succeeds.
StoreResult<void> update_project(const ValidatedStore& store, const core::Project& project);

}  // namespace parvix::store
