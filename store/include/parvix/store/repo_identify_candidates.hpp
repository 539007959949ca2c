#pragma once
// The ranked project suggestions of a mail in `project_identify_candidates`:
// listing, settling and the pending upsert of the identification processor.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/store/error.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

// One candidate row with the mail's subject and the project's name and code.
struct ProjectIdentifyCandidate {
  std::int64_t id = 0;
  std::string message_id;
  std::int64_t email_id = 0;
  std::int64_t project_id = 0;
  std::int64_t rank = 0;
  double score = 0.0;
  double confidence = 0.0;
  std::string breakdown_json;
  std::optional<std::string> evidence_json;
  std::string status;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::optional<std::string> email_subject;
  std::string project_name;
  std::string project_code;
};

// The mail's candidates, best rank first.
StoreResult<std::vector<ProjectIdentifyCandidate>> list_candidates_for_email(const ValidatedStore& store,
                                                                             std::int64_t email_id);

// Pending candidates, most confident first, then newest `created_at`; limit
// and offset reach the database as given.
StoreResult<std::vector<ProjectIdentifyCandidate>> list_pending_project_identify_candidates(
    const ValidatedStore& store, std::int64_t limit, std::int64_t offset);

// Sets the candidate's status and `updated_at` (now).
StoreResult<void> update_candidate_status(const ValidatedStore& store, std::int64_t candidate_id,
                                          std::string_view status);

struct PendingCandidate {
  std::string message_id;
  std::int64_t email_id = 0;
  std::int64_t project_id = 0;
  std::int64_t rank = 1;  // 1 to 3
  double score = 0.0;
  double confidence = 0.0;
  std::string breakdown_json;
  std::optional<std::string> evidence_json;
};

// Inserts the candidate as "pending"; an existing row of the same message and
// project takes the new rank, scores and JSON but keeps its status and
// `created_at`. The row's id.
StoreResult<std::int64_t> upsert_pending_candidate(const ValidatedStore& store, const PendingCandidate& candidate,
                                                   std::int64_t at);

}  // namespace parvix::store
