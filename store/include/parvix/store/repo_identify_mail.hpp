#pragma once
// Mail as project identification reads it for rescoring and scans: the text
// and participant fields of mails by id, the ids of mails in a time scope,
// the project of each thread and the subjects of mails.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "parvix/store/error.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

// The fields of one mail that scoring needs. `body` is the mail artifact's
// content when not empty, else the body preview, else empty; `to_field` and
// `cc_field` come from the mail artifact.
struct MailScoringText {
  std::int64_t id = 0;
  std::optional<std::string> thread_id;
  std::optional<std::string> subject;
  std::string body;
  std::optional<std::string> from_email;
  std::optional<std::string> to_field;
  std::optional<std::string> cc_field;
};

// The mails of these ids that exist, newest `effective_ts` first, then
// highest id; ids are sent 500 per statement.
StoreResult<std::vector<MailScoringText>> get_emails_by_ids(const ValidatedStore& store,
                                                            std::span<const std::int64_t> ids);

// Mail ids with `effective_ts` between the two times, both included, newest
// first, then highest id (every mail: `list_all_email_ids` of mail_list.hpp).
StoreResult<std::vector<std::int64_t>> list_email_ids_between(const ValidatedStore& store, std::int64_t start_ts,
                                                              std::int64_t end_ts);
// Mail ids with `effective_ts` at or after the time; same order.
StoreResult<std::vector<std::int64_t>> list_email_ids_since(const ValidatedStore& store, std::int64_t since_ts);

// For each thread id, the project of the thread's preferred tag: manual tags
// before automatic ones, then the newest, then the highest tag id. Threads
// without a tagged mail are absent.
StoreResult<std::map<std::string, std::int64_t>> thread_projects(const ValidatedStore& store,
                                                                 std::span<const std::string> thread_ids);

// Mail id to subject (a NULL subject reads as empty); ids sent 500 per
// statement; missing ids are absent.
StoreResult<std::map<std::int64_t, std::string>> email_subjects(const ValidatedStore& store,
                                                                std::span<const std::int64_t> ids);

}  // namespace parvix::store
