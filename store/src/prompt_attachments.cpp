// Listing the prompt attachments of one owner.
#include "parvix/store/prompt_attachments.hpp"

#include <sqlite3.h>

#include "parvix/core/error.hpp"
#include "parvix/store/repo_helpers.hpp"
#include "parvix/store/schema_guard.hpp"
#include "repo_support.hpp"

namespace parvix::store {
namespace {

// True when the main database of a pooled connection can be written.
StoreResult<bool> store_is_writable(const ValidatedStore& store) {
  auto conn = PARVIX_TRY(store.acquire());
  return sqlite3_db_readonly(conn->handle(), "main") == 0;
}

StoreResult<bool> attachments_table_exists(const ValidatedStore& store) {
  auto conn = PARVIX_TRY(store.acquire());
  auto n = PARVIX_TRY(conn->query_one<std::int64_t>(
      "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'prompt_attachments'"));
  return n > 0;
}

StoreResult<bool> has_deleted_at_column(const ValidatedStore& store) {
  auto conn = PARVIX_TRY(store.acquire());
  auto n = PARVIX_TRY(conn->query_one<std::int64_t>(
      "SELECT COUNT(*) FROM pragma_table_info('prompt_attachments') WHERE name = 'deleted_at'"));
  return n > 0;
}

}  // namespace

StoreResult<std::vector<core::PromptAttachment>> list_prompt_attachments_inner(const ValidatedStore& store,
                                                                               std::string_view owner_type,
                                                                               std::string_view owner_id,
                                                                               bool include_deleted) {
  bool live_filter = !include_deleted;
  if (PARVIX_TRY(store_is_writable(store))) {
    PARVIX_TRY(ensure_prompt_attachments_table(store));
  } else {
    // Reading must not need a write: an older file without the table, or
    // without the soft-delete column, is read as it stands.
    if (!PARVIX_TRY(attachments_table_exists(store))) return std::vector<core::PromptAttachment>{};
    if (live_filter && !PARVIX_TRY(has_deleted_at_column(store))) live_filter = false;
  }
  std::string sql =
      "SELECT * FROM prompt_attachments WHERE owner_type = ? AND owner_id = ?";
  if (live_filter) sql += " AND deleted_at IS NULL";
  sql += " ORDER BY created_at ASC, id ASC";
  return repo_detail::fetch_all<core::PromptAttachment>(store, sql, &row_to_prompt_attachment, owner_type, owner_id);
}

StoreResult<std::vector<core::PromptAttachment>> list_prompt_attachments(const ValidatedStore& store,
                                                                         std::string_view owner_type,
                                                                         std::string_view owner_id) {
  return list_prompt_attachments_inner(store, owner_type, owner_id, false);
}

}  // namespace parvix::store
