#pragma once
// Filing a mail to a project in `email_project_tags`, the automatic assignment
// that settles the mail's pending suggestions with it, and the stored
// project-identification settings.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "parvix/core/project_identify_settings.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/sqlite.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

// Every filing also retires the mail's pending suggestions: those of a project
// the mail is now tagged to become "confirmed", the others "rejected"
// (`updated_at` = the filing time); suggestions in another status stay.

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
// write above with `reason_code`, then the retirement of the mail's pending
// suggestions.
StoreResult<void> auto_assign_email_project(const ValidatedStore& store, std::int64_t email_id,
                                            std::int64_t project_id, double confidence,
                                            std::string_view reason_code, std::int64_t at);

// Automatic filing to a primary project and further ones, in one transaction:
// the primary as above, then an automatic tag of each further project that the
// mail is not tagged to yet (an existing tag of it stays as it is), then the
// retirement of the mail's pending suggestions.
StoreResult<void> auto_assign_email_projects(const ValidatedStore& store, std::int64_t email_id,
                                             std::int64_t primary_project_id,
                                             std::span<const std::int64_t> further_project_ids, double confidence,
                                             std::string_view reason_code, std::int64_t at);

// Inserts an automatic tag (`auto_tagged` 1, `created_at` now) when the mail
// has no tag of the project; true when it inserted. An existing tag is never
// changed.
StoreResult<bool> insert_email_project_tag_if_missing(const ValidatedStore& store, std::int64_t email_id,
                                                      std::int64_t project_id, std::optional<double> confidence,
                                                      std::string_view reason_code);

// The stored settings under "project_identify_settings": the built-in record
// when there is no row or its text does not read (NULL included), passed
// through the upgrade of earlier built-in defaults.
StoreResult<core::ProjectIdentifySettings> get_project_identify_settings(const ValidatedStore& store);

}  // namespace parvix::store
