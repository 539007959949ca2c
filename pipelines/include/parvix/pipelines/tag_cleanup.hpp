#pragma once
// The one-time clean-up of weak automatic project tags: mail tags of automatic
// assignment and transcript tags of the weak-match rule are rescored against
// the current projects and removed when scoring no longer supports them.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parvix/store/validated_store.hpp"

namespace parvix::pipelines::tag_cleanup {

inline constexpr std::string_view kMarker = "shortname_substring_tag_cleanup_v1";
inline constexpr std::string_view kMarkerAction = "tag_cleanup";

struct ProjectRemovals {
  std::string project;
  std::size_t transcripts = 0;
  std::size_t emails = 0;
};

struct CleanupSummary {
  std::size_t transcripts_checked = 0;
  std::size_t transcripts_removed = 0;
  std::size_t emails_checked = 0;
  std::size_t emails_removed = 0;
  std::map<std::int64_t, ProjectRemovals> removed_by_project;  // only projects that lost a tag
};

// One clean-up; the error text of the first load, query or delete that fails.
std::expected<CleanupSummary, std::string> run(const store::ValidatedStore& store);

// The start-up job: skipped by the switch, run once per database under the
// marker, every outcome logged; never fails.
void run_once(const store::ValidatedStore& store);

// PARVIX_TAG_CLEANUP is "0", "false" or "off" (trimmed, any case).
bool skipped_by_env();

// (participant e-mails, participant domains) of a transcript's participants
// JSON, each sorted and without repeats.
std::pair<std::vector<std::string>, std::vector<std::string>> participants_from_json(
    const std::optional<std::string>& json);

}  // namespace parvix::pipelines::tag_cleanup
