#pragma once
// Replacing a project's whole deal team.
#include <cstdint>
#include <span>

#include "parvix/core/projects.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

// In one transaction, deletes the project's `project_team_members` rows and
// inserts the members in the order given, names and addresses exactly as
// given, both times stamped with the store's clock. Any failure (two members
// with the same address, a project id without a row while members are given)
// rolls back, so the old team stays.
StoreResult<void> set_project_team(const ValidatedStore& store, std::int64_t project_id,
                                   std::span<const core::TeamMemberInput> members);

}  // namespace parvix::store
