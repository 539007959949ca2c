#pragma once
// Planning of the call re-tag passes (Gong, Fathom, Salesforce activities):
// from the change counters and the queue that the schema's triggers keep,
// a pass looks at every call, only at the queued ones, or at none, and after
// it ran records what it saw.
#include <cstdint>
#include <string_view>

#include "parvix/store/error.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

namespace retag {

// Hours of PARVIX_RETAG_FULL_EVERY_HOURS (above 0) in seconds, else 86400.
std::int64_t full_every_secs();
// Current Unix time in whole seconds.
std::int64_t now_secs();

}  // namespace retag

struct RetagPlan {
  enum class Scope { Full, Queued, Nothing };
  Scope scope = Scope::Full;
  std::int64_t upto = 0;  // with Queued: look at the queued calls with an id up to this
  std::int64_t seen_deals = 0;
  std::int64_t seen_companies = 0;
  std::int64_t seen_gong_calls = 0;
  std::int64_t watermark = 0;         // largest queue id at planning time (0 for an empty queue)
  bool recheck_participants = false;  // the Gong participant match looks at every call
  bool full_run = false;              // every call is looked at; the finish records it
  bool operator==(const RetagPlan&) const = default;
};

// The plan of a pass ("gong", "fathom", "salesforce_activity") whose calls
// come from `provider` ("gong", "fathom", "salesforce"). Full when
// PARVIX_RETAG_INCREMENTAL is "0", on the pass's first run, after a deal
// change and once the full-run interval has passed; otherwise Queued when the
// queue holds calls of the provider, else Nothing.
StoreResult<RetagPlan> retag_plan(const ValidatedStore& store, std::string_view pass, std::string_view provider);

// Saves what the pass saw and clears the queue rows it handled (those of its
// provider and those of calls no pass handles, up to the plan's watermark).
// Never fails: a failed write is logged and the next run repeats the work.
void finish_retag(const ValidatedStore& store, std::string_view pass, std::string_view provider,
                  const RetagPlan& plan);

}  // namespace parvix::store
