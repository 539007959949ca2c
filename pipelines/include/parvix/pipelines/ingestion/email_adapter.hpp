#pragma once
// A mail source of the ingestion step: one call reads one page of normalised
// mail and hands back the source's new sync position.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "parvix/pipelines/pipeline_error.hpp"
#include "parvix/pipelines/pipeline_types.hpp"

namespace parvix::pipelines::ingestion {

struct FetchResult {
  std::vector<EmailRaw> emails;  // in listing order
  SyncState state;
  std::uint64_t skipped = 0;
  // The page stopped at a message that could not be read; `state` still points
  // at this page so that the next cycle reads that message again, and callers
  // must not go on to a next page in this cycle.
  std::optional<std::string> stopped_at;
};

class EmailAdapter {
 public:
  virtual ~EmailAdapter() = default;
  virtual PipelineResult<FetchResult> fetch_emails(std::string_view folder, std::optional<std::int32_t> max_results,
                                                   const SyncState* cursor) = 0;
};

}  // namespace parvix::pipelines::ingestion
