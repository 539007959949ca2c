// Removal of automatic filing tags that the current filing rules would not make.
#include <map>
#include <tuple>
#include <vector>

#include <spdlog/spdlog.h>

#include "parvix/store/filing_corrections.hpp"
#include "parvix/store/filing_rules.hpp"
#include "repo_support.hpp"

namespace parvix::store {

namespace {

using filing_rules::Corroboration;
using filing_rules::DomainSet;

struct Marked {
  std::int64_t tag_id = 0;
  std::int64_t project_id = 0;
  std::string_view because;
};

// Caches of one run: customer domains per project, thread answers per
// (source kind, thread id, project).
class Evidence {
 public:
  Evidence(const ValidatedStore& store, const DomainSet& own) : store_(store), own_(own) {}

  StoreResult<const DomainSet*> customer(std::int64_t project_id) {
    auto it = customer_.find(project_id);
    if (it == customer_.end())
      it = customer_.emplace(project_id, PARVIX_TRY(project_customer_domains(store_, project_id, own_))).first;
    return &it->second;
  }

  StoreResult<Corroboration> thread(const std::string& kind, const std::string& thread_id, std::int64_t project_id) {
    auto key = std::make_tuple(kind, thread_id, project_id);
    auto it = thread_.find(key);
    if (it == thread_.end())
      it = thread_.emplace(key, PARVIX_TRY(thread_corroborates_project(store_, kind, thread_id, project_id, own_))).first;
    return it->second;
  }

 private:
  const ValidatedStore& store_;
  const DomainSet& own_;
  std::map<std::int64_t, DomainSet> customer_;
  std::map<std::tuple<std::string, std::string, std::int64_t>, Corroboration> thread_;
};

StoreResult<std::map<std::int64_t, std::vector<std::string>>> released_domains(const ValidatedStore& store) {
  std::map<std::int64_t, std::vector<std::string>> out;
  auto conn = PARVIX_TRY(store.acquire());
  auto st = PARVIX_TRY(conn->prepare("SELECT company_id, domain FROM crm_domain_releases"));
  PARVIX_TRY(st.for_each([&](const Row& row) -> StoreResult<void> {
    auto company = PARVIX_TRY(row.get<std::int64_t>(0));
    auto domain = PARVIX_TRY(row.get<std::string>(1));
    out[company].push_back(filing_rules::norm(domain));
    return {};
  }));
  return out;
}

StoreResult<void> domain_check(const ValidatedStore& store, const DomainSet& own,
                               const std::map<std::int64_t, std::vector<std::string>>& released, Evidence& evidence,
                               std::vector<Marked>& marked) {
  struct Tag {
    std::int64_t id, email_id, project_id, company_id;
    std::string reason;
  };
  auto tags = PARVIX_TRY(repo_detail::fetch_all<Tag>(
      store,
      "SELECT t.id, t.email_id, t.project_id, t.reason_code, p.company_id FROM email_project_tags t"
      " JOIN projects p ON p.id = t.project_id"
      " WHERE t.auto_tagged = 1"
      " AND t.reason_code IN ('domain_filing_auto', 'domain_backfill_retag', 'scan_identify_auto')"
      " AND p.company_id IN (SELECT company_id FROM crm_domain_releases)",
      [](const Row& row) -> StoreResult<Tag> {
        return Tag{PARVIX_TRY(row.get<std::int64_t>(0)), PARVIX_TRY(row.get<std::int64_t>(1)),
                   PARVIX_TRY(row.get<std::int64_t>(2)), PARVIX_TRY(row.get<std::int64_t>(4)),
                   PARVIX_TRY(row.get<std::string>(3))};
      }));
  static const std::vector<std::string> kNone;
  for (const auto& tag : tags) {
    std::vector<std::string> outside;
    for (const auto& d : PARVIX_TRY(email_participant_domains(store, tag.email_id)))
      if (!filing_rules::belongs_to_any(d, own)) outside.push_back(d);
    if (outside.empty()) continue;
    if (tag.reason == "scan_identify_auto") {
      auto it = released.find(tag.company_id);
      const auto& gone = it == released.end() ? kNone : it->second;
      bool all_released = std::all_of(outside.begin(), outside.end(), [&](const std::string& d) {
        return std::any_of(gone.begin(), gone.end(), [&](const std::string& r) { return filing_rules::domain_belongs(d, r); });
      });
      if (all_released) marked.push_back({tag.id, tag.project_id, kRemovedAllAtReleasedDomain});
      continue;
    }
    const auto* customer = PARVIX_TRY(evidence.customer(tag.project_id));
    bool supported = std::any_of(outside.begin(), outside.end(),
                                 [&](const std::string& d) { return filing_rules::belongs_to_any(d, *customer); });
    if (!supported) marked.push_back({tag.id, tag.project_id, kRemovedNoOutsideAtCompany});
  }
  return {};
}

StoreResult<void> thread_check(const ValidatedStore& store, Evidence& evidence, std::vector<Marked>& marked) {
  struct Tag {
    std::int64_t id, email_id, project_id;
    std::optional<std::string> source_kind, thread_id;
  };
  auto tags = PARVIX_TRY(repo_detail::fetch_all<Tag>(
      store,
      "SELECT t.id, t.email_id, t.project_id, e.source_kind, e.thread_id FROM email_project_tags t"
      " JOIN emails e ON e.id = t.email_id"
      " WHERE t.auto_tagged = 1 AND t.reason_code = 'crm_thread_inheritance' AND t.project_id IS NOT NULL"
      " AND NOT EXISTS (SELECT 1 FROM emails c JOIN email_project_tags ct ON ct.email_id = c.id"
      "  WHERE COALESCE(e.internet_message_id, '') <> '' AND c.internet_message_id = e.internet_message_id"
      "  AND LOWER(COALESCE(c.source_kind, '')) IN ('salesforce','hubspot','pipedrive')"
      "  AND ct.project_id = t.project_id)",
      [](const Row& row) -> StoreResult<Tag> {
        return Tag{PARVIX_TRY(row.get<std::int64_t>(0)), PARVIX_TRY(row.get<std::int64_t>(1)),
                   PARVIX_TRY(row.get<std::int64_t>(2)), PARVIX_TRY(row.get<std::optional<std::string>>(3)),
                   PARVIX_TRY(row.get<std::optional<std::string>>(4))};
      }));
  for (const auto& tag : tags) {
    Corroboration answer;
    if (tag.source_kind && tag.thread_id && !tag.thread_id->empty()) {
      answer = PARVIX_TRY(evidence.thread(*tag.source_kind, *tag.thread_id, tag.project_id));
    } else {
      const auto* customer = PARVIX_TRY(evidence.customer(tag.project_id));
      if (customer->empty()) {
        answer = Corroboration::Undecided;
      } else {
        auto people = PARVIX_TRY(email_participant_domains(store, tag.email_id));
        bool yes = std::any_of(people.begin(), people.end(),
                               [&](const std::string& d) { return filing_rules::belongs_to_any(d, *customer); });
        answer = yes ? Corroboration::Yes : Corroboration::No;
      }
    }
    if (answer == Corroboration::No) marked.push_back({tag.id, tag.project_id, kRemovedNobodyInThread});
  }
  return {};
}

// Copies each marked tag to `filing_tag_removals`, then deletes it. A tag that
// changed since it was judged (made manual, moved to another project, gone)
// is neither copied nor deleted.
StoreResult<void> apply(const ValidatedStore& store, const std::vector<Marked>& marked, std::int64_t now) {
  auto conn = PARVIX_TRY(store.acquire());
  auto tx = PARVIX_TRY(Transaction::begin(*conn));
  for (const auto& m : marked) {
    PARVIX_TRY(conn->execute(
        "INSERT INTO filing_tag_removals (email_id, project_id, reason_code, confidence, auto_tagged, tagged_at,"
        " removed_because, removed_at)"
        " SELECT email_id, project_id, reason_code, confidence, auto_tagged, created_at, ?, ? FROM email_project_tags"
        " WHERE id = ? AND auto_tagged = 1 AND project_id = ?",
        m.because, now, m.tag_id, m.project_id));
    PARVIX_TRY(conn->execute("DELETE FROM email_project_tags WHERE id = ? AND auto_tagged = 1 AND project_id = ?",
                             m.tag_id, m.project_id));
  }
  return tx.commit();
}

}  // namespace

StoreResult<FilingTagRemovals> remove_unsupported_filing_tags(const ValidatedStore& store) {
  if (!filing_rules::env_on("PARVIX_FILING_TAG_CLEANUP")) return FilingTagRemovals{};
  auto own = PARVIX_TRY(filing_own_domains_checked(store));
  auto released = PARVIX_TRY(released_domains(store));
  Evidence evidence(store, own);
  std::vector<Marked> marked;
  if (!released.empty()) PARVIX_TRY(domain_check(store, own, released, evidence, marked));
  const auto domain_count = marked.size();
  PARVIX_TRY(thread_check(store, evidence, marked));
  if (marked.empty()) return FilingTagRemovals{};
  PARVIX_TRY(apply(store, marked, repo_detail::unix_now(store)));
  FilingTagRemovals result{domain_count, marked.size() - domain_count};
  spdlog::info("filing: removed tags the current rules would not make domain_removed={} thread_removed={}",
               result.domain_removed, result.thread_removed);
  return result;
}

}  // namespace parvix::store
