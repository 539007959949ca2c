#pragma once
// Tagging of meeting transcripts to the deal projects mapped from their CRM
// opportunity or account; the start-up repairs call these.
#include <cstdint>

#include "parvix/store/error.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

// False while this build has no transcript retag; callers then skip it.
bool transcript_retag_available();

// The number of tags added to Gong transcripts.
StoreResult<std::uint64_t> bulk_retag_gong_transcripts_for_mapped_deals(const ValidatedStore& store);
// The number of tags added to Fathom transcripts.
StoreResult<std::uint64_t> bulk_retag_fathom_transcripts_for_mapped_deals(const ValidatedStore& store);

}  // namespace parvix::store
