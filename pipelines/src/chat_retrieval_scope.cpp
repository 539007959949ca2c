// Scope resolution: the mails and attachments a chat scope covers.
#include "parvix/pipelines/chat_retrieval_scope.hpp"

#include <optional>

#include "chat_retrieval_sql.hpp"
#include "parvix/pipelines/chat_retrieval_switches.hpp"

namespace parvix::pipelines::chat::retrieval {

using types::ChatScope;
using types::ChatScopeKind;
using Ids = std::vector<std::string>;
using store::StoreResult;

namespace {

constexpr std::string_view kNotSuperseded =
    " NOT EXISTS (SELECT 1 FROM email_supersedes es WHERE es.src_email_id = e.id AND es.link_type = 'supersedes') ";
constexpr std::string_view kNewestFirst = " ORDER BY e.effective_ts DESC, e.id DESC LIMIT ?";

// The mail's document row: the "email" document whose external id is the mail's message id.
constexpr std::string_view kDocRowOf =
    "SELECT 1 FROM documents d WHERE d.external_id = e.source_message_id AND d.doc_type = 'email' ";

StoreResult<Ids> mail_ids(const store::ValidatedStore& store, const std::string& sql_text,
                          const std::vector<store::SqlValue>& args) {
  auto ids = PARVIX_TRY(sql::int_column(store, sql_text, args));
  return dedupe_ids(sql::decimal_ids(ids));
}

StoreResult<Ids> workspace_mails(const store::ValidatedStore& store) {
  const std::string q = "SELECT e.id FROM emails e WHERE" + std::string(kNotSuperseded) + std::string(kNewestFirst);
  return mail_ids(store, q, {kScopeRowLimit});
}

StoreResult<Ids> project_mails(const store::ValidatedStore& store, std::int64_t project_id) {
  const std::string q =
      "SELECT e.id FROM emails e WHERE ("
      "EXISTS (SELECT 1 FROM email_project_tags ept WHERE ept.email_id = e.id AND ept.project_id = ?) "
      "OR EXISTS (" +
      std::string(kDocRowOf) + "AND d.project_id = ?)) AND" + std::string(kNotSuperseded) + std::string(kNewestFirst);
  return mail_ids(store, q, {project_id, project_id, kScopeRowLimit});
}

StoreResult<Ids> company_mails(const store::ValidatedStore& store, std::int64_t company_id) {
  const std::string q =
      "SELECT e.id FROM emails e WHERE ("
      "EXISTS (SELECT 1 FROM company_domains cd WHERE cd.company_id = ? AND instr(e.from_email, '@') > 0 "
      "AND lower(substr(e.from_email, instr(e.from_email, '@') + 1)) = lower(cd.domain)) "
      "OR EXISTS (SELECT 1 FROM email_project_tags ept JOIN projects p ON p.id = ept.project_id "
      "WHERE ept.email_id = e.id AND p.company_id = ?) "
      "OR EXISTS (" +
      std::string(kDocRowOf) + "AND d.company_id = ?)) AND" + std::string(kNotSuperseded) + std::string(kNewestFirst);
  return mail_ids(store, q, {company_id, company_id, company_id, kScopeRowLimit});
}

StoreResult<Ids> person_mails(const store::ValidatedStore& store, std::int64_t person_id) {
  std::optional<std::string> address;
  std::optional<std::int64_t> company_id;
  bool found = false;
  PARVIX_TRY(sql::each_row(store, "SELECT COALESCE(primary_email, email) as email, company_id FROM people WHERE id = ?",
                           {person_id}, [&](const store::Row& row) {
                             if (found) return;
                             found = true;
                             address = sql::opt_text(row, "email").value_or("");
                             company_id = sql::opt_int(row, "company_id");
                           }));
  if (!found || address->empty()) return Ids{};
  const std::string q =
      "SELECT e.id FROM emails e WHERE ("
      // on the team of a deal the mail is tagged to
      "EXISTS (SELECT 1 FROM email_project_tags ept JOIN project_team_members ptm ON ptm.project_id = ept.project_id "
      "WHERE ept.email_id = e.id AND lower(ptm.email) = lower(?)) "
      "OR lower(e.from_email) = lower(?) "
      "OR EXISTS (SELECT 1 FROM email_recipients er WHERE er.email_id = e.id AND lower(er.email) = lower(?)) "
      // a stakeholder of the same company
      "OR (? IS NOT NULL AND EXISTS (SELECT 1 FROM email_project_tags ept JOIN projects p ON p.id = ept.project_id "
      "WHERE ept.email_id = e.id AND p.company_id = ?))) AND" +
      std::string(kNotSuperseded) + std::string(kNewestFirst);
  store::SqlValue company = nullptr;
  if (company_id) company = *company_id;
  return mail_ids(store, q, {*address, *address, *address, company, company, kScopeRowLimit});
}

// The schema marks an internal company by its type ("Internal", stored plain or
// as its JSON word).
StoreResult<Ids> team_mails(const store::ValidatedStore& store) {
  const std::string q =
      "WITH members AS (SELECT pe.email, pe.primary_email FROM people pe WHERE pe.id IN ("
      "SELECT pm.person_id FROM project_members pm JOIN projects p ON p.id = pm.project_id "
      "LEFT JOIN companies c ON c.id = p.company_id "
      "WHERE c.type IN ('Internal', '\"Internal\"') OR p.project_type = 'internal')), "
      "team(addr) AS (SELECT lower(email) FROM members WHERE email IS NOT NULL "
      "UNION SELECT lower(primary_email) FROM members WHERE primary_email IS NOT NULL) "
      "SELECT e.id FROM emails e WHERE (lower(e.from_email) IN (SELECT addr FROM team) "
      "OR EXISTS (SELECT 1 FROM email_recipients er WHERE er.email_id = e.id "
      "AND lower(er.email) IN (SELECT addr FROM team))) AND" +
      std::string(kNotSuperseded) + std::string(kNewestFirst);
  return mail_ids(store, q, {kScopeRowLimit});
}

StoreResult<Ids> all_projects_mails(const store::ValidatedStore& store) {
  if (!all_projects_email_quota_enabled()) {
    const std::string q =
        "SELECT e.id FROM emails e WHERE ("
        "EXISTS (SELECT 1 FROM email_project_tags ept WHERE ept.email_id = e.id AND ept.project_id IS NOT NULL AND " +
        sql::live_project("ept.project_id") + ") OR EXISTS (" + std::string(kDocRowOf) +
        "AND d.project_id IS NOT NULL AND " + sql::live_project("d.project_id") + ")) AND" +
        std::string(kNotSuperseded) + std::string(kNewestFirst);
    return mail_ids(store, q, {kScopeRowLimit});
  }
  const std::string takes_part = "((ept.project_id IS NOT NULL AND " + sql::live_project("ept.project_id") +
                                 ") OR (d.project_id IS NOT NULL AND " + sql::live_project("d.project_id") + "))";
  // One row per project tag, numbered within its project newest first; a mail
  // among the newest `quota` of any of its projects goes before older mail of busy projects.
  const std::string q =
      "WITH quota(n) AS (SELECT ?), "
      "part AS (SELECT e.id AS id, e.effective_ts AS ts, COALESCE(ept.project_id, d.project_id) AS pid "
      "FROM emails e LEFT JOIN email_project_tags ept ON ept.email_id = e.id "
      "LEFT JOIN documents d ON d.external_id = e.source_message_id AND d.doc_type = 'email' "
      "WHERE " +
      takes_part + " AND" + std::string(kNotSuperseded) +
      "), "
      "numbered AS (SELECT id, ts, ROW_NUMBER() OVER (PARTITION BY pid ORDER BY ts DESC, id DESC) AS rn FROM part) "
      "SELECT id FROM numbered GROUP BY id "
      "ORDER BY CASE WHEN MIN(rn) <= (SELECT n FROM quota) THEN 0 ELSE 1 END, MAX(ts) DESC, id DESC LIMIT ?";
  return mail_ids(store, q, {kAllProjectsEmailQuota, kScopeRowLimit});
}

StoreResult<Ids> attachment_ids_of(const store::ValidatedStore& store, const Ids& email_ids) {
  const std::string q = "SELECT id FROM attachments WHERE email_id IN (" + repeat_placeholders(email_ids.size()) +
                        ") ORDER BY created_at DESC LIMIT ?";
  auto args = sql::text_values(email_ids);
  args.emplace_back(kScopeRowLimit);
  auto ids = PARVIX_TRY(sql::int_column(store, q, args));
  return dedupe_ids(sql::decimal_ids(ids));
}

}  // namespace

StoreResult<Ids> resolve_scope_email_ids(const store::ValidatedStore& store, const ChatScope& scope) {
  switch (scope.scope_kind) {
    case ChatScopeKind::Selection:
      return dedupe_ids(scope.email_ids);
    case ChatScopeKind::Workspace:
      return workspace_mails(store);
    case ChatScopeKind::Project:
      return scope.project_id ? project_mails(store, *scope.project_id) : Ids{};
    case ChatScopeKind::Company:
      return scope.company_id ? company_mails(store, *scope.company_id) : Ids{};
    case ChatScopeKind::Person:
      return scope.person_id ? person_mails(store, *scope.person_id) : Ids{};
    case ChatScopeKind::Transcript:
      return Ids{};
    case ChatScopeKind::Team:
      return team_mails(store);
    case ChatScopeKind::AllProjects:
      return all_projects_mails(store);
  }
  return Ids{};
}

StoreResult<ScopeIds> resolve_scope_ids(const store::ValidatedStore& store, const ChatScope& scope) {
  auto email_ids = PARVIX_TRY(resolve_scope_email_ids(store, scope));
  Ids attachments;
  if (scope.include_attachments) {
    if (scope.attachment_ids)
      attachments = dedupe_ids(*scope.attachment_ids);
    else if (!email_ids.empty())
      attachments = PARVIX_TRY(attachment_ids_of(store, email_ids));
  }
  return ScopeIds{std::move(email_ids), std::move(attachments)};
}

}  // namespace parvix::pipelines::chat::retrieval
