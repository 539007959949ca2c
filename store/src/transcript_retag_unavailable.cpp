// The transcript retags are not part of this build yet: both say so instead of
// reporting a count they did not reach.
#include "parvix/store/transcript_retag.hpp"

namespace parvix::store {

bool transcript_retag_available() { return false; }

StoreResult<std::uint64_t> bulk_retag_gong_transcripts_for_mapped_deals(const ValidatedStore&) {
  return store_fail(StoreError::other("Gong transcript retag is not available in this build"));
}

StoreResult<std::uint64_t> bulk_retag_fathom_transcripts_for_mapped_deals(const ValidatedStore&) {
  return store_fail(StoreError::other("Fathom transcript retag is not available in this build"));
}

}  // namespace parvix::store
