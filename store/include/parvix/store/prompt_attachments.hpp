#pragma once
// Listing the prompt attachments of one owner (a chat prompt, an action rule or
// a reference source).
#include <string_view>
#include <vector>

#include "parvix/core/people.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

// The owner's attachments, oldest first; soft-deleted ones only when asked for.
// On a writable store the table is ensured first; on a read-only one the
// listing only reads, and a database without the table has no attachments.
StoreResult<std::vector<core::PromptAttachment>> list_prompt_attachments_inner(const ValidatedStore& store,
                                                                               std::string_view owner_type,
                                                                               std::string_view owner_id,
                                                                               bool include_deleted);

// The owner's live attachments, oldest first.
StoreResult<std::vector<core::PromptAttachment>> list_prompt_attachments(const ValidatedStore& store,
                                                                         std::string_view owner_type,
                                                                         std::string_view owner_id);

}  // namespace parvix::store
