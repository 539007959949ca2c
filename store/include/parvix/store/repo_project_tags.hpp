#pragma once
// Filing a mail to a project in `email_project_tags`, the automatic assignment
// that settles the mail's pending suggestions with it, and the stored
// project-identification settings.
#include <cstdint>
#include <string_view>

#include "parvix/core/project_identify_settings.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/sqlite.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

// Files the mail to the project, in one transaction: the row of this mail and
// project is refreshed (confidence, automatic flag, reason, time); otherwise a
// mail with exactly one row has that row moved to the project; otherwise a new
// row is inserted (`top_candidates_json` NULL).
//
// An automatic write never changes a tag the user set by hand (a row with a
// project and `auto_tagged` 0): a manual tag of the same project stays as it
// is, and a single manual tag of another project is not moved — the automatic
// tag is added beside it. Rows without a project are no tags and may move.
StoreResult<void> assign_email_project_tag(const ValidatedStore& store, std::int64_t email_id,
                                           std::int64_t project_id, double confidence, bool automatic,
                                           std::string_view reason_code, std::int64_t at);

// The same inside the caller's open transaction.
StoreResult<void> assign_email_project_tag_in(Connection& conn, std::int64_t email_id, std::int64_t project_id,
                                              double confidence, bool automatic, std::string_view reason_code,
                                              std::int64_t at);

// Automatic filing with its bookkeeping, in one transaction: the automatic tag
// write above with `reason_code`, then the mail's pending suggestion of this
// project becomes "confirmed" and its other pending suggestions "rejected"
// (`updated_at` = `at`); suggestions in another status are left alone.
StoreResult<void> auto_assign_email_project(const ValidatedStore& store, std::int64_t email_id,
                                            std::int64_t project_id, double confidence,
                                            std::string_view reason_code, std::int64_t at);

// The stored settings under "project_identify_settings": the built-in record
// when there is no row or its text does not read (NULL included), passed
// through the upgrade of earlier built-in defaults.
StoreResult<core::ProjectIdentifySettings> get_project_identify_settings(const ValidatedStore& store);

}  // namespace parvix::store
