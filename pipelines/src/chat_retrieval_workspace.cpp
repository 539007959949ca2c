// Ranking sections, the knowledge-graph context of a chat scope and the
// workspace overview.
#include "parvix/pipelines/chat_retrieval_workspace.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "chat_retrieval_sql.hpp"
#include "parvix/pipelines/chat_retrieval_scope.hpp"
#include "parvix/pipelines/chat_retrieval_switches.hpp"

namespace parvix::pipelines::chat::retrieval {

namespace {

store::StoreError not_available() { return store::StoreError::other("not available in this build"); }

}  // namespace

store::StoreResult<std::vector<types::ProjectContext>> StructuredContextReaders::fetch_projects_context_by_ids(
    const store::ValidatedStore&, const std::vector<std::int64_t>&) const {
  return store::store_fail(not_available());
}

store::StoreResult<std::vector<std::string>> StructuredContextReaders::fetch_signal_ledger_lines(
    const std::vector<SignalLedgerRow>&) const {
  return store::store_fail(not_available());
}

const StructuredContextReaders& default_structured_context_readers() {
  static const StructuredContextReaders readers;
  return readers;
}

}  // namespace parvix::pipelines::chat::retrieval

namespace parvix::pipelines::chat::retrieval::types {

namespace {

using sql::Row;

// Graph context reads at most this many of the scope's mails.
constexpr std::size_t kGraphMailLimit = 400;
constexpr std::string_view kLiveProject = "LOWER(COALESCE(p.status, '')) NOT LIKE '%archived%'";

std::string text_or_empty(const Row& row, std::string_view name) { return row.get_or<std::string>(name, ""); }

template <class T>
void keep_or_log(std::string_view part, store::StoreResult<T>&& result, T& into) {
  if (result) {
    into = std::move(*result);
    return;
  }
  spdlog::warn("chat retrieval: context query failed part={} error={}", part, result.error().text());
}

store::StoreResult<std::vector<std::string>> text_list(const store::ValidatedStore& store, const std::string& q,
                                                       const std::vector<store::SqlValue>& args,
                                                       const std::function<std::string(const Row&)>& line) {
  std::vector<std::string> out;
  PARVIX_TRY(sql::each_row(store, q, args, [&](const Row& row) { out.push_back(line(row)); }));
  return out;
}

std::vector<std::string> ledger_lines(const store::ValidatedStore& store, std::int64_t project_id,
                                      const StructuredContextReaders& readers) {
  std::vector<SignalLedgerRow> rows;
  auto read = sql::each_row(store, "SELECT canonical_type, polarity, state, severity FROM signal_ledger WHERE project_id = ?",
                            {project_id}, [&](const Row& row) {
                              rows.push_back({text_or_empty(row, "canonical_type"), text_or_empty(row, "polarity"),
                                              text_or_empty(row, "state"), sql::opt_text(row, "severity")});
                            });
  std::vector<std::string> out;
  if (!read) {
    spdlog::warn("chat retrieval: context query failed part=signal_ledger error={}", read.error().text());
    return out;
  }
  if (rows.empty()) return out;
  keep_or_log("signal_ledger_lines", readers.fetch_signal_ledger_lines(rows), out);
  return out;
}

std::string action_line(const Row& row) {
  std::string out = text_or_empty(row, "action_text");
  const std::string owner = text_or_empty(row, "owner");
  const std::string deadline = text_or_empty(row, "deadline");
  if (!owner.empty()) out += fmt::format(" (owner: {})", owner);
  if (!deadline.empty()) out += fmt::format(" [due: {}]", deadline);
  return out;
}

std::string issue_line(const Row& row) {
  const std::string text = text_or_empty(row, "issue_text");
  const std::string severity = text_or_empty(row, "severity");
  return severity.empty() ? text : fmt::format("[{}] {}", severity, text);
}

}  // namespace

std::string placeholders_for(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i == 0 ? "?" : ", ?";
  return out;
}

void render_ranking_section(std::string& out, std::string_view title, const std::vector<RankedProject>& projects) {
  if (projects.empty()) return;
  out += fmt::format("• {}:\n", title);
  for (const auto& p : projects) {
    out += fmt::format("    - {} — {}", p.name, p.metric);
    if (p.detail && !p.detail->empty()) out += fmt::format(" ({})", *p.detail);
    out += '\n';
  }
}

store::StoreResult<GraphContext> fetch_graph_context(const store::ValidatedStore& store, const ChatScope& scope,
                                                     const StructuredContextReaders& readers) {
  GraphContext ctx;
  if (scope.project_id) ctx.signal_ledger = ledger_lines(store, *scope.project_id, readers);

  auto ids = PARVIX_TRY(resolve_scope_email_ids(store, scope));
  if (ids.size() > kGraphMailLimit) ids.resize(kGraphMailLimit);

  if (ids.empty()) {
    if (scope.project_id) {
      keep_or_log("summaries",
                  text_list(store,
                            "SELECT summary FROM graph_b_summaries WHERE project_id = ? ORDER BY created_at DESC LIMIT 20",
                            {*scope.project_id}, [](const Row& row) { return text_or_empty(row, "summary"); }),
                  ctx.summaries);
    }
    return ctx;
  }

  const std::string in_list = repeat_placeholders(ids.size());
  const auto args = sql::text_values(ids);
  keep_or_log("summaries",
              text_list(store,
                        fmt::format("SELECT summary FROM graph_b_summaries WHERE email_id IN ({}) "
                                    "ORDER BY created_at DESC LIMIT 30",
                                    in_list),
                        args, [](const Row& row) { return text_or_empty(row, "summary"); }),
              ctx.summaries);
  keep_or_log("pending_actions",
              text_list(store,
                        fmt::format("SELECT action_text, COALESCE(owner, '') as owner, COALESCE(deadline, '') as deadline "
                                    "FROM graph_b_actions WHERE email_id IN ({}) AND status = 'pending' "
                                    "ORDER BY created_at DESC LIMIT 20",
                                    in_list),
                        args, action_line),
              ctx.pending_actions);
  keep_or_log("open_issues",
              text_list(store,
                        fmt::format("SELECT issue_text, COALESCE(severity, '') as severity FROM graph_b_issues "
                                    "WHERE email_id IN ({}) AND (status IS NULL OR status = 'open') "
                                    "ORDER BY created_at DESC LIMIT 20",
                                    in_list),
                        args, issue_line),
              ctx.open_issues);
  return ctx;
}

namespace {

constexpr std::int64_t kRecentProjectLimit = 8;

std::int64_t active_project_count(const store::ValidatedStore& store) {
  auto n = sql::int_column(store,
                           "SELECT COUNT(*) FROM projects WHERE LOWER(COALESCE(status,'')) NOT LIKE '%archived%'", {});
  if (!n) {
    spdlog::warn("chat retrieval: context query failed part=active_projects error={}", n.error().text());
    return 0;
  }
  return n->empty() ? 0 : n->front();
}

store::StoreResult<std::vector<ProjectContext>> recent_projects(const store::ValidatedStore& store,
                                                                const StructuredContextReaders& readers) {
  const std::string q = fmt::format(
      "SELECT ept.project_id AS project_id FROM email_project_tags ept "
      "JOIN emails e ON e.id = ept.email_id JOIN projects p ON p.id = ept.project_id "
      "WHERE {} GROUP BY ept.project_id ORDER BY MAX(e.effective_ts) DESC, ept.project_id ASC LIMIT ?",
      kLiveProject);
  auto ids = PARVIX_TRY(sql::int_column(store, q, {kRecentProjectLimit}));
  if (ids.empty()) return std::vector<ProjectContext>{};
  return readers.fetch_projects_context_by_ids(store, ids);
}

template <class T, class F>
store::StoreResult<std::vector<T>> rows_of(const store::ValidatedStore& store, const std::string& q,
                                           const std::vector<store::SqlValue>& args, F&& decode) {
  std::vector<T> out;
  PARVIX_TRY(sql::each_row(store, q, args, [&](const Row& row) { out.push_back(decode(row)); }));
  return out;
}

store::StoreResult<std::vector<WorkspaceIssue>> notable_issues(const store::ValidatedStore& store) {
  const std::string q = fmt::format(
      "SELECT p.name AS project_name, gbi.issue_text AS issue_text, gbi.severity AS severity "
      "FROM graph_b_issues gbi JOIN email_project_tags ept ON ept.email_id = gbi.email_id "
      "JOIN projects p ON p.id = ept.project_id "
      "WHERE COALESCE(gbi.status, 'open') = 'open' AND {} "
      "ORDER BY CASE LOWER(gbi.severity) WHEN 'high' THEN 0 WHEN 'medium' THEN 1 ELSE 2 END, gbi.created_at DESC "
      "LIMIT 8",
      kLiveProject);
  return rows_of<WorkspaceIssue>(store, q, {}, [](const Row& row) {
    return WorkspaceIssue{text_or_empty(row, "project_name"), text_or_empty(row, "issue_text"),
                          sql::opt_text(row, "severity")};
  });
}

store::StoreResult<std::vector<WorkspaceCommitment>> overdue_commitments(const store::ValidatedStore& store) {
  const std::string q = fmt::format(
      "SELECT p.name AS project_name, c.action_text AS action_text, c.due_at AS due_at "
      "FROM commitments c JOIN projects p ON p.id = c.subject_entity_id "
      "WHERE c.subject_entity_type = 'project' AND COALESCE(c.status, 'active') = 'active' "
      "AND c.due_at IS NOT NULL AND c.due_at < ? AND {} ORDER BY c.due_at ASC LIMIT 6",
      kLiveProject);
  const std::int64_t now = std::max<std::int64_t>(store.clock().unix_seconds(), 0);
  return rows_of<WorkspaceCommitment>(store, q, {now}, [](const Row& row) {
    return WorkspaceCommitment{sql::opt_int(row, "due_at"), text_or_empty(row, "project_name"),
                               text_or_empty(row, "action_text")};
  });
}

store::StoreResult<std::vector<WorkspaceDecision>> recent_decisions(const store::ValidatedStore& store) {
  const std::string q = fmt::format(
      "SELECT p.name AS project_name, d.decision_type AS decision_type, d.outcome AS outcome, "
      "d.effective_from AS effective_from FROM decisions d JOIN projects p ON p.id = d.subject_entity_id "
      "WHERE d.subject_entity_type = 'project' AND d.superseded_by_id IS NULL AND {} "
      "ORDER BY d.effective_from DESC LIMIT 5",
      kLiveProject);
  return rows_of<WorkspaceDecision>(store, q, {}, [](const Row& row) {
    return WorkspaceDecision{text_or_empty(row, "project_name"), text_or_empty(row, "decision_type"),
                             text_or_empty(row, "outcome"), sql::int_or_zero(row, "effective_from")};
  });
}

}  // namespace

WorkspaceSummary fetch_workspace_summary(const store::ValidatedStore& store, const StructuredContextReaders& readers) {
  WorkspaceSummary summary;
  summary.active_projects = active_project_count(store);
  keep_or_log("recent_projects", recent_projects(store, readers), summary.recent_projects);
  keep_or_log("notable_issues", notable_issues(store), summary.notable_issues);
  keep_or_log("overdue_commitments", overdue_commitments(store), summary.overdue_commitments);
  keep_or_log("recent_decisions", recent_decisions(store), summary.recent_decisions);
  return summary;
}

}  // namespace parvix::pipelines::chat::retrieval::types
