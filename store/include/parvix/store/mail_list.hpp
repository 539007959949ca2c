#pragma once
// The mail list with its count and full-text search, and the small mail
// counters and listings.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/json.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/mail_rows.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

namespace types::email_tagging {

// The filters and paging of one list or count request.
struct EmailListQuery {
  std::optional<std::string> folder;  // "sent" (any case): outgoing; other text: incoming; none: both
  std::optional<std::string> text;
  std::optional<std::int64_t> date_from;
  std::optional<std::int64_t> date_to;
  std::optional<std::string> source;
  std::optional<std::int64_t> project_id;
  std::optional<std::vector<std::string>> domains;
  std::optional<bool> exclude_connector_sources;
  std::optional<std::string> sort_by;
  std::optional<std::string> sort_order;
  std::uint32_t limit = 0;
  std::uint32_t offset = 0;

  static constexpr std::string_view json_name = "EmailListQuery";
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
};

// One page with the count of every matching mail.
struct EmailListPage {
  std::vector<EmailListRow> rows;
  std::int64_t total = 0;

  void write_json(core::json::ObjectWriter& w) const;
};

}  // namespace types::email_tagging

// Pages are at most this many rows, and start at most this far in; larger
// values are brought down to these.
inline constexpr std::uint32_t kMaxEmailListLimit = 1000;
inline constexpr std::uint32_t kMaxEmailListOffset = 1'000'000;
// The most rows list_emails_by_direction gives.
inline constexpr std::int64_t kMaxEmailsByDirection = 10'000;

// The FTS5 expression of a search text: its words (runs of Unicode letters and
// numbers), lower-cased, each as a prefix query, joined by " AND "; none when
// the text holds no word.
std::optional<std::string> email_fts_match_query(std::string_view text);

StoreResult<std::vector<types::email_tagging::EmailListRow>> list_emails(
    const ValidatedStore& store, const types::email_tagging::EmailListQuery& query);
StoreResult<std::int64_t> count_emails(const ValidatedStore& store, const types::email_tagging::EmailListQuery& query);
// The count and then the page of the same query.
StoreResult<types::email_tagging::EmailListPage> list_emails_with_total(
    const ValidatedStore& store, const types::email_tagging::EmailListQuery& query);

StoreResult<std::int64_t> count_all_emails(const ValidatedStore& store);
StoreResult<std::int64_t> count_all_transcripts(const ValidatedStore& store);
// Every mail id, newest effective time first, equal times by id descending.
StoreResult<std::vector<std::int64_t>> list_all_email_ids(const ValidatedStore& store);
// The newest mails of one direction, at most `limit` (itself at most
// kMaxEmailsByDirection; a negative limit gives none).
StoreResult<std::vector<types::email_tagging::CanonicalEmail>> list_emails_by_direction(const ValidatedStore& store,
                                                                                      std::string_view direction,
                                                                                      std::int64_t limit);
// Distinct existing mails tagged to the project.
StoreResult<std::int64_t> count_project_emails(const ValidatedStore& store, std::int64_t project_id);

}  // namespace parvix::store
