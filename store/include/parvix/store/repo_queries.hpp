#pragma once
// Queries behind filing mail to companies by domain, the document insert, the
// open issue topics of a project and the store's health probe.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parvix/core/json.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

namespace filing_rules {
// A name or domain as filing compares it: trimmed, every trailing dot dropped,
// A-Z lower-cased (other letters unchanged).
std::string norm(std::string_view text);
}  // namespace filing_rules

// (id, name) of the companies with these ids, asked in statements of at most
// 500 ids each, in the given order; ids without a company are missing.
StoreResult<std::vector<std::pair<std::int64_t, std::string>>> company_names(const ValidatedStore& store,
                                                                             std::span<const std::int64_t> ids);

// Normalised domain to the companies whose projects CRM-logged mail from or to
// that domain is tagged to.
StoreResult<std::map<std::string, std::set<std::int64_t>>> crm_logged_partner_companies(const ValidatedStore& store);

// Domains that take part (as sender or recipient) in more than `share_threshold`
// of all ordinary mail, with their share; empty when there are fewer than
// max(min_email_count, 1) ordinary mails.
StoreResult<std::map<std::string, double>> overselective_domains(const ValidatedStore& store, double share_threshold,
                                                                 std::int64_t min_email_count);

struct DocumentInsert {
  std::string doc_id;
  std::string doc_type;
  std::string source_system;
  std::string external_id;
  std::int64_t occurred_at = 0;
  std::optional<std::int64_t> project_id;
  std::optional<core::json::Value> metadata;  // absent: NULL
  core::json::Value content_ref;
};

// Inserts the document unless one with the same doc id exists (left unchanged).
StoreResult<void> upsert_document(const ValidatedStore& store, const DocumentInsert& document);

// The distinct canonical topics of open issues from the project's non-automatic
// mail of the last 180 days.
StoreResult<std::vector<std::string>> list_open_canonical_topics_for_project(const ValidatedStore& store,
                                                                             std::int64_t project_id);

// Succeeds when the database answers "SELECT 1".
StoreResult<void> health_check(const ValidatedStore& store);

}  // namespace parvix::store
