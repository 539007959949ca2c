#pragma once
// Deleting a project together with everything in the store that depends on it.
#include <cstdint>
#include <string_view>

#include "parvix/store/error.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

inline constexpr std::string_view kDependencyGraphTooLarge = "delete_project: dependency graph too large";

// Deletes the project in one transaction: first the documents an import minted
// for it ("imp_<id>_…") with their vectors, claims and transcript tags, then,
// following the schema's own foreign keys outward from `projects`, deletes or
// detaches (sets to NULL) every dependent row, deepest first, then the project
// row, and finally rows left pointing at the deleted project. Rows that pointed
// at a missing project before the call are left alone. An id without a row
// succeeds. A walk that would plan too many statements fails with
// kDependencyGraphTooLarge and changes nothing.
StoreResult<void> delete_project(const ValidatedStore& store, std::int64_t project_id);

}  // namespace parvix::store
