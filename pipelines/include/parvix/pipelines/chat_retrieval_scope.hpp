#pragma once
// A chat scope turned into the mails and attachments it covers.
#include <string>
#include <utility>
#include <vector>

#include "parvix/pipelines/chat_retrieval_types.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::pipelines::chat::retrieval {

// Every scope query returns at most this many mails (and attachments).
inline constexpr std::int64_t kScopeRowLimit = 400;
// With the all-projects quota on, each live project first contributes up to
// this many of its newest mails.
inline constexpr std::int64_t kAllProjectsEmailQuota = 40;

// The mail ids (decimal, newest first, no superseded mail, at most 400) of a
// scope; a selection is its own ids without repeats. A scope that lacks the id
// its kind needs covers no mail.
store::StoreResult<std::vector<std::string>> resolve_scope_email_ids(const store::ValidatedStore& store,
                                                                     const types::ChatScope& scope);

// The scope's mail ids, then its attachment ids: none unless attachments are
// included; the picked ones when the scope names them (no query); else those of
// the scope's mails, newest first, at most 400.
using ScopeIds = std::pair<std::vector<std::string>, std::vector<std::string>>;
store::StoreResult<ScopeIds> resolve_scope_ids(const store::ValidatedStore& store, const types::ChatScope& scope);

}  // namespace parvix::pipelines::chat::retrieval
