#pragma once
// Mail sync cursors, the sent-domain allowlist and the gated-inbox quarantine.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "parvix/core/clock.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

namespace types::email_tagging {
// Where one mail source resumes its sync.
struct SyncState {
  std::string source_kind;
  std::optional<std::string> delta_link;
  std::optional<std::string> next_link;
  std::optional<std::int64_t> last_sync_at;
  std::optional<std::string> last_message_id;
  bool operator==(const SyncState&) const = default;
};
}  // namespace types::email_tagging

StoreResult<std::optional<types::email_tagging::SyncState>> get_sync_state(const ValidatedStore& store,
                                                                          std::string_view source_kind);
// Inserts or updates the cursor (absent values store NULL; `created_at` is
// kept); `last_sync_at` becomes now. Repeated twice on a locked database.
StoreResult<void> upsert_sync_state(const ValidatedStore& store, std::string_view source_kind,
                                    const std::optional<std::string>& delta_link,
                                    const std::optional<std::string>& next_link,
                                    const std::optional<std::string>& last_message_id,
                                    core::Sleeper& sleeper = core::real_sleeper());
StoreResult<std::int64_t> clear_sync_state(const ValidatedStore& store, std::string_view source_kind);
StoreResult<std::optional<std::int64_t>> get_last_sync_at(const ValidatedStore& store);

// Adds the domain with a count of 0 unless it is listed.
StoreResult<std::int64_t> add_sent_domain(const ValidatedStore& store, std::string_view registrable_domain);
// Records one more message sent to the domain at `sent_at`.
StoreResult<std::int64_t> upsert_sent_domain_allowlist(const ValidatedStore& store,
                                                       std::string_view registrable_domain, std::int64_t sent_at);
// (rows, latest `last_updated_at`).
StoreResult<std::pair<std::int64_t, std::optional<std::int64_t>>> get_sent_domain_allowlist_stats(
    const ValidatedStore& store);

// Deletes pending rows gated more than `pending_max_age_secs` ago and handled
// rows imported (or gated) more than `handled_max_age_secs` ago.
StoreResult<std::int64_t> prune_gated_inbox(const ValidatedStore& store, std::int64_t pending_max_age_secs,
                                            std::int64_t handled_max_age_secs);
// Marks the listed quarantine rows imported; the number changed.
StoreResult<std::int64_t> mark_gated_imported(const ValidatedStore& store,
                                              std::span<const std::string> source_message_ids);

}  // namespace parvix::store
