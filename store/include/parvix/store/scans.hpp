#pragma once
// Progress rows of reprocess and project-identification scans, and the manual
// tagging of the mail a user accepted from a scan.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "parvix/store/error.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

// The columns of a reprocess scan to change; absent ones keep their values.
struct ReprocessScanUpdate {
  std::optional<std::string> status;
  std::optional<std::int64_t> total_emails;
  std::optional<std::int64_t> total_transcripts;
  std::optional<std::int64_t> processed_emails;
  std::optional<std::int64_t> processed_transcripts;
  std::optional<bool> project_done;
  std::optional<std::int64_t> claims_deleted;
  std::optional<std::int64_t> started_at;
  std::optional<std::int64_t> finished_at;
  std::optional<std::string> error;
  std::optional<std::string> warnings_json;
};

// Runs no statement when nothing is given.
StoreResult<void> update_reprocess_scan(const ValidatedStore& store, std::string_view scan_id,
                                        const ReprocessScanUpdate& update);

// Makes each mail a manual ('scan_identify') tag of the project, in one
// transaction: a mail's existing tag becomes that tag, a mail tagged to several
// projects keeps only the one, an untagged mail gains one. Ids are sent in
// statements of at most 500.
StoreResult<void> apply_project_tags_from_scan(const ValidatedStore& store, std::int64_t project_id,
                                               std::span<const std::int64_t> email_ids);

// Sets status and counts; an absent start keeps the stored one, an absent
// finish time or error clears it. An unknown scan id changes nothing.
StoreResult<void> update_project_identify_scan_status(const ValidatedStore& store, std::string_view scan_id,
                                                      std::string_view status, std::int32_t processed_count,
                                                      std::int32_t total_count,
                                                      std::optional<std::int64_t> started_at,
                                                      std::optional<std::int64_t> finished_at,
                                                      const std::optional<std::string>& error);

}  // namespace parvix::store
