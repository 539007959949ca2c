#pragma once
// Bookkeeping of the recovery of mailbox threads behind CRM-logged mail: one
// state row per anchor mail, and the lookups the recovery job makes.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/store/error.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

// What one pass of the job has to say about an anchor. Absent values keep
// what is stored; the three counts are added to the stored totals.
struct ThreadRecoveryStateUpdate {
  std::optional<std::int64_t> project_id;
  std::optional<std::int64_t> mailbox_twin_email_id;
  std::optional<std::string> mailbox_source_kind;
  std::optional<std::string> mailbox_thread_id;
  std::optional<std::string> remote_status;  // "ok", "not_found", "error", "throttled", "no_source"
  std::int64_t remote_fetched = 0;
  std::int64_t siblings_tagged = 0;
  std::int64_t conflicts = 0;
  bool mark_local_done = false;      // `local_done_at` becomes now
  bool mark_remote_attempt = false;  // `last_remote_at` becomes now
};

// Creates or merges the anchor's row; the first anchor message id stays.
StoreResult<void> upsert_thread_recovery_state(const ValidatedStore& store, std::int64_t anchor_email_id,
                                               std::string_view anchor_message_id,
                                               const ThreadRecoveryStateUpdate& update);

// The id of a mail with this provider message id, or none.
StoreResult<std::optional<std::int64_t>> email_id_by_source_message_id(const ValidatedStore& store,
                                                                       std::string_view source_message_id);

// The distinct projects that the user filed any of these mails to by hand;
// hand-made rows without a project are left out.
StoreResult<std::vector<std::int64_t>> user_tagged_projects_for_emails(const ValidatedStore& store,
                                                                       std::span<const std::int64_t> email_ids);

struct MailboxTwin {
  std::int64_t id = 0;
  std::string source_kind;
  std::optional<std::string> thread_id;
  bool operator==(const MailboxTwin&) const = default;
};

// The mailbox copy (never a CRM-logged one, whatever the case of its source
// kind) of a mail with one of these
// Internet Message-IDs, tried normalised and as given: a copy with a thread
// first, then the newest. None without a usable id.
StoreResult<std::optional<MailboxTwin>> find_mailbox_twin_by_message_ids(const ValidatedStore& store,
                                                                         std::span<const std::string> message_ids);

}  // namespace parvix::store
