// The company commands: the searchable company list, create, edit and
// archive, one company's details, the open issues of mail filed to its
// projects, and the sender domains of all stored mail.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "parvix/core/projects.hpp"
#include "parvix/desktop/command.hpp"
#include "parvix/desktop/store_state.hpp"
#include "parvix/store/company_details.hpp"
#include "parvix/store/repo_companies.hpp"
#include "parvix/store/task_record.hpp"
#include "review_row_support.hpp"

namespace parvix::desktop::commands {

namespace {

using review_rows::failed;
using review_rows::fetch_all;
using store::types::analytics::Task;
using store::types::analytics::TaskRow;

constexpr std::uint32_t kDefaultCompanyPage = 100;
constexpr std::int64_t kCompanyIssueLimit = 200;

// Archived companies are listed too: the window shows them with their status.
constexpr std::string_view kListCompanies =
    "SELECT id, name, registrable_domain, type, status, website_url, legal_name, created_at FROM companies "
    "WHERE ?1 = '' OR name LIKE '%' || ?1 || '%' OR registrable_domain LIKE '%' || ?1 || '%' "
    "ORDER BY created_at DESC, id DESC LIMIT ?2 OFFSET ?3";

// Open and calendared issues of mail tagged to any project of the company;
// a mail tagged to two of its projects still gives its issues once.
constexpr std::string_view kCompanyIssues =
    "SELECT i.id AS id, i.email_id AS email_id, e.subject AS email_subject, e.from_email AS sender_email, "
    "i.issue_text AS title, i.friendly_description AS friendly_description, i.severity AS severity, "
    "i.status AS status, NULL AS owner, NULL AS deadline, i.llm_confidence AS confidence, "
    "i.created_at AS created_at "
    "FROM graph_b_issues i JOIN emails e ON e.id = i.email_id "
    "WHERE i.status IN ('open', 'calendared') "
    "AND EXISTS (SELECT 1 FROM email_project_tags t JOIN projects p ON p.id = t.project_id "
    "WHERE t.email_id = i.email_id AND p.company_id = ?1) "
    "ORDER BY i.created_at DESC LIMIT ?2";

// SQLite's lower() folds ASCII letters only, which is what domains compare by.
constexpr std::string_view kSenderDomains =
    "SELECT DISTINCT lower(substr(from_email, instr(from_email, '@') + 1)) AS domain FROM emails "
    "WHERE from_email IS NOT NULL AND instr(from_email, '@') > 0 ORDER BY domain";



CommandResult<std::vector<store::CompanyRow>> list_companies(State<StoreState> state,
                                                             const std::optional<std::string>& search,
                                                             std::optional<std::uint32_t> limit,
                                                             std::optional<std::uint32_t> offset) {
  auto rows = fetch_all<store::CompanyRow>(state->store, kListCompanies, &store::row_to_company_row,
                                            search.value_or(""), limit.value_or(kDefaultCompanyPage),
                                            offset.value_or(0));
  if (!rows) return failed("Failed to list companies: ", rows.error());
  return std::move(*rows);
}

// Stamps both times itself; the id and times sent are not used. The insert
// stands even when the read-back fails.
CommandResult<core::Company> create_company(State<StoreState> state, core::Company company) {
  const auto& db = state->store;
  company.created_at = company.updated_at = db.clock().unix_seconds();
  auto id = store::create_company(db, company);
  if (!id) return failed("Failed to create company: ", id.error());
  static const std::string read_back =
      "SELECT " + std::string(store::kCompanyColumns) + " FROM companies WHERE id = ?1";
  auto rows = fetch_all<core::Company>(db, read_back, &store::row_to_company, *id);
  if (!rows) return failed("Failed to fetch created company: ", rows.error());
  if (rows->empty()) return command_error("Created company not found");
  return std::move(rows->front());
}

// Answers the company as sent with its new `updated_at`, whether or not a row
// has its id; the stored `external_source` and `created_at` stay.
CommandResult<core::Company> update_company(State<StoreState> state, core::Company company) {
  const auto& db = state->store;
  company.updated_at = db.clock().unix_seconds();
  auto conn = db.acquire();
  if (!conn) return failed("Failed to update company: ", conn.error());
  auto r = (*conn)->execute(
      "UPDATE companies SET name = ?1, description = ?2, domains = ?3, type = ?4, status = ?5, updated_at = ?6 "
      "WHERE id = ?7",
      company.name, company.description, core::string_list_column(company.domains),
      core::company_type_column(company.type), company.status, company.updated_at, company.id);
  if (!r) return failed("Failed to update company: ", r.error());
  return company;
}

// An unknown id changes nothing and is no failure.
CommandResult<void> archive_company(State<StoreState> state, std::int64_t company_id) {
  const auto& db = state->store;
  auto conn = db.acquire();
  if (!conn) return failed("Failed to archive company: ", conn.error());
  auto r = (*conn)->execute("UPDATE companies SET status = 'archived', updated_at = ?1 WHERE id = ?2",
                            db.clock().unix_seconds(), company_id);
  if (!r) return failed("Failed to archive company: ", r.error());
  return {};
}

CommandResult<store::CompanyDetailsView> get_company_details(State<StoreState> state, std::int64_t id) {
  auto details = store::get_company_details(state->store, id);
  if (!details) return failed("Failed to get company details: ", details.error());
  return std::move(*details);
}

// Unlike the open task list, nothing is dropped as noise or for its age.
CommandResult<std::vector<Task>> list_company_issues(State<StoreState> state, std::int64_t company_id) {
  auto rows = fetch_all<TaskRow>(state->store, kCompanyIssues, &store::types::analytics::row_to_task_row,
                                  company_id, kCompanyIssueLimit);
  if (!rows) return failed("Failed to list company issues: ", rows.error());
  std::vector<Task> tasks;
  tasks.reserve(rows->size());
  for (const auto& row : *rows) tasks.push_back(Task::from_row("issue", row));
  std::stable_sort(tasks.begin(), tasks.end(),
                   [](const Task& a, const Task& b) { return a.created_at > b.created_at; });
  return tasks;
}

CommandResult<std::vector<std::string>> list_sender_domains(State<StoreState> state) {
  auto domains = fetch_all<std::string>(state->store, kSenderDomains,
                                         [](const store::Row& row) { return row.get<std::string>(0); });
  if (!domains) return failed("Failed to list sender domains: ", domains.error());
  return std::move(*domains);
}

}  // namespace

extern const CommandDescriptor cmd_list_companies = command<&list_companies>(
    "list_companies", ExecutionKind::Async, {"state", "search", "limit", "offset"});
extern const CommandDescriptor cmd_create_company =
    command<&create_company>("create_company", ExecutionKind::Async, {"state", "company"});
extern const CommandDescriptor cmd_update_company =
    command<&update_company>("update_company", ExecutionKind::Async, {"state", "company"});
extern const CommandDescriptor cmd_archive_company =
    command<&archive_company>("archive_company", ExecutionKind::Async, {"state", "company_id"});
extern const CommandDescriptor cmd_get_company_details =
    command<&get_company_details>("get_company_details", ExecutionKind::Async, {"state", "id"});
extern const CommandDescriptor cmd_list_company_issues =
    command<&list_company_issues>("list_company_issues", ExecutionKind::Async, {"state", "company_id"});
extern const CommandDescriptor cmd_list_sender_domains =
    command<&list_sender_domains>("list_sender_domains", ExecutionKind::Async, {"state"});

}  // namespace parvix::desktop::commands
