#pragma once
// The canonical mail row of every message, and the recipients of a mail.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parvix/core/mail_records.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/sqlite.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

// One copy of a message as handed to upsert_canonical_email.
struct CanonicalEmailUpsert {
  std::string source_kind;
  std::string source_message_id;
  std::optional<std::string> thread_id;
  std::optional<std::string> subject;
  std::optional<std::string> body_preview;
  std::optional<std::string> from_email;
  std::optional<std::int64_t> received_at;
  std::optional<std::string> direction;  // absent: "incoming"
  std::optional<std::string> source;
  std::optional<std::string> internet_message_id;  // normalised before it is stored
  bool is_calendar_invite = false;
};

// Inserts the mail, or merges a later copy with the same source message id into
// the stored row, and gives the row's id. The first copy fixes source kind,
// sender, direction, received time and created time. A later copy replaces
// thread id, subject, body preview, source and Message-ID only with values it
// carries: stored text is never overwritten with NULL (nor a Message-ID with an
// empty one); the calendar flag, once set, stays set.
StoreResult<std::int64_t> upsert_canonical_email(const ValidatedStore& store, const CanonicalEmailUpsert& mail);

// A row selecting the columns of `CanonicalEmail` by name as a record.
StoreResult<core::CanonicalEmail> row_to_canonical_email(const Row& row);

// The stored mails with these ids, in the order the database yields them (each
// once; unknown ids are missing). Their body is the e-mail artifact's full text
// when one is stored and not empty, else the stored preview. Any number of ids.
StoreResult<std::vector<core::CanonicalEmail>> get_canonical_emails_by_ids(const ValidatedStore& store,
                                                                           std::span<const std::int64_t> ids);

// The newest mails first (by effective time, then higher id); a negative limit
// gives every row.
StoreResult<std::vector<core::CanonicalEmail>> get_recent_canonical_emails(const ValidatedStore& store,
                                                                           std::int64_t limit);

// The To and Cc texts of the e-mail artifact with that external id, as stored.
StoreResult<std::pair<std::optional<std::string>, std::optional<std::string>>> get_email_recipients(
    const ValidatedStore& store, std::string_view external_id);

struct RecipientEntry {
  std::string recipient_type;  // "to", "cc" or "bcc"
  std::optional<std::string> name;
  std::string email;
};

// Replaces the mail's recipient rows in one transaction: addresses trimmed and
// lower-cased (entries without "@" skipped), names trimmed (blank as NULL).
StoreResult<void> replace_email_recipients(const ValidatedStore& store, std::int64_t email_id,
                                           std::span<const RecipientEntry> recipients);

}  // namespace parvix::store
