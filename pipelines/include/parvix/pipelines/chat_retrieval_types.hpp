#pragma once
// The records of chat retrieval: the chat scope with its stored JSON form, the
// retrieval result with its chunks and citations, and the structured facts of
// one chat turn.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parvix/core/clock.hpp"
#include "parvix/core/error.hpp"
#include "parvix/core/json.hpp"
#include "parvix/pipelines/portfolio_snapshot.hpp"

namespace parvix::pipelines::chat::retrieval::types {

enum class ChatScopeKind { Selection, Workspace, Project, Company, Person, Transcript, Team, AllProjects };

// The label under which logs and telemetry report a kind ("AllProjects").
std::string_view scope_kind_label(ChatScopeKind kind);

// What one chat is about. Its JSON form is stored in `chat_threads.scope_json`
// and read there by SQL, so the key names and kind words never change.
struct ChatScope {
  ChatScopeKind scope_kind = ChatScopeKind::Selection;
  std::vector<std::string> email_ids;
  std::optional<std::vector<std::string>> attachment_ids;
  bool include_attachments = false;
  std::optional<std::int64_t> project_id;
  std::optional<std::int64_t> company_id;
  std::optional<std::int64_t> person_id;
  std::optional<std::vector<std::string>> transcript_doc_ids;

  static constexpr std::string_view json_name = "ChatScope";
  static constexpr bool json_array_form = true;
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const ChatScope&) const = default;
};

// All eight keys, compact, in declared order.
std::string write_chat_scope(const ChatScope& scope);
// A stored or transmitted scope: an object (or the array of the eight values);
// a repeated key, a mistyped value or an unknown kind word fails.
core::CoreResult<ChatScope> read_chat_scope(std::string_view json_text);

// One piece of source text offered to the model.
struct ChatChunk {
  std::string chunk_id;
  std::string source_type;
  std::string source_id;
  std::string text;
  std::string display_source;
  std::optional<std::string> title;
  std::int64_t created_at = 0;  // 0 when the source has no time
  double score = 0;

  bool operator==(const ChatChunk&) const = default;
};

// An unscored candidate that still carries its vector.
struct CandidateChunk {
  std::string chunk_id;
  std::string source_type;
  std::string source_id;
  std::string text;
  std::vector<float> embedding;
  std::optional<std::string> title;
  std::int64_t created_at = 0;

  bool operator==(const CandidateChunk&) const = default;
};

// One mail as read for rendering.
struct EmailRow {
  std::optional<std::string> subject;
  std::optional<std::string> full_body;
  std::optional<std::string> from_email;
  std::optional<std::string> from_name;
  std::optional<std::string> from_field;
  std::optional<std::string> to_field;
  std::optional<std::string> cc_field;
  std::int64_t id = 0;
  std::int64_t effective_ts = 0;  // 0 when the mail has no time

  bool operator==(const EmailRow&) const = default;
};

// What the chat shows for a chunk that may be cited.
struct ChatCitation {
  std::string chunk_id;
  std::string source_type;
  std::string source_id;
  std::optional<std::string> title;
  std::string snippet;
  std::string deep_link;
  std::int64_t created_at = 0;

  bool operator==(const ChatCitation&) const = default;
};

struct DealConfidenceScore {
  double score = 0;
  std::int64_t checklist_total = 0;
  std::int64_t checklist_covered = 0;
  std::int64_t generated_at = 0;

  bool operator==(const DealConfidenceScore&) const = default;
};

struct CrmDealRecord {
  std::optional<double> amount;
  std::optional<std::int64_t> close_date;
  std::string source_system;
  std::optional<std::string> stage;
  std::optional<std::string> owner_name;

  bool operator==(const CrmDealRecord&) const = default;
};

// The facts of one project or deal in the chat context.
struct ProjectContext {
  std::string name;
  std::optional<std::string> description;
  std::string status;
  std::optional<std::int64_t> start_date;
  std::optional<std::int64_t> end_date;
  std::vector<std::string> team;  // "Name (role_type)"
  std::optional<DealConfidenceScore> deal_score;
  std::optional<double> win_likelihood;                              // percent
  std::optional<std::pair<std::int64_t, std::int64_t>> commitments;  // (open, overdue)
  std::optional<std::pair<std::int64_t, std::int64_t>> issues;       // (open, high severity)
  std::optional<std::int64_t> open_actions;
  std::optional<std::int64_t> last_email_at;
  std::optional<std::int64_t> last_meeting_at;
  std::optional<CrmDealRecord> crm;
  std::vector<std::string> critical_gaps;
  std::optional<std::string> pulse_text;
  std::optional<std::string> verdict_brief;

  bool operator==(const ProjectContext&) const = default;
};

struct CompanyContext {
  std::string name;
  std::optional<std::string> description;
  std::vector<std::string> domains;
  std::string status;

  bool operator==(const CompanyContext&) const = default;
};

struct PersonContext {
  std::string name;
  std::string email;
  std::optional<std::string> company_name;

  bool operator==(const PersonContext&) const = default;
};

struct TranscriptContext {
  std::string doc_id;
  std::string provider;
  std::optional<std::int64_t> meeting_start_at;
  std::optional<std::int64_t> meeting_end_at;
  std::optional<std::int64_t> duration_seconds;
  std::vector<std::string> attendees;
  std::optional<ProjectContext> linked_project;
  std::optional<std::string> company_name;
  std::optional<std::string> salesforce_opportunity_id;
  std::optional<std::string> salesforce_account_id;

  bool operator==(const TranscriptContext&) const = default;
};

struct RankedProject {
  std::string name;
  std::string metric;  // already formatted
  std::optional<std::string> detail;
  std::int64_t project_id = 0;

  bool operator==(const RankedProject&) const = default;
};

struct WorkspaceRollup {
  std::vector<RankedProject> top_by_score;
  std::vector<RankedProject> bottom_by_score;
  std::vector<RankedProject> top_by_amount;
  std::vector<RankedProject> most_open_issues;
  std::vector<RankedProject> stalest_activity;
  std::vector<RankedProject> soonest_closing;

  bool operator==(const WorkspaceRollup&) const = default;
};

struct WorkspaceIssue {
  std::string project_name;
  std::string issue_text;
  std::optional<std::string> severity;

  bool operator==(const WorkspaceIssue&) const = default;
};

struct WorkspaceCommitment {
  std::optional<std::int64_t> due_at;
  std::string project_name;
  std::string action_text;

  bool operator==(const WorkspaceCommitment&) const = default;
};

struct WorkspaceDecision {
  std::string project_name;
  std::string decision_type;
  std::string outcome;
  std::int64_t effective_from = 0;

  bool operator==(const WorkspaceDecision&) const = default;
};

struct WorkspaceSummary {
  std::vector<ProjectContext> recent_projects;
  std::vector<WorkspaceIssue> notable_issues;
  std::vector<WorkspaceCommitment> overdue_commitments;
  std::vector<WorkspaceDecision> recent_decisions;
  std::int64_t active_projects = 0;  // projects that are not archived

  bool operator==(const WorkspaceSummary&) const = default;
};

// One open deal as listed in the portfolio figures.
struct PortfolioDealLine {
  std::optional<double> crm_amount;
  std::optional<std::int64_t> crm_close_date;
  std::optional<double> win_likelihood;   // percent
  std::optional<double> crm_probability;  // percent
  std::string project_name;
  std::optional<std::string> crm_owner;
  std::optional<std::string> crm_stage;
  std::optional<std::string> status;  // signal status, else red/amber/green
  std::optional<std::string> top_risk;
  std::int64_t project_id = 0;

  bool operator==(const PortfolioDealLine&) const = default;
};

struct PortfolioKpis {
  portfolio_snapshot::PortfolioAggregates aggregates;
  std::vector<PortfolioDealLine> closing_this_quarter;
  std::vector<PortfolioDealLine> at_risk;
  std::string quarter_label;  // "Q3 2026"

  // The open deals closing this calendar quarter (soonest first) and at risk
  // (largest first), 12 each, beside the given aggregates.
  static PortfolioKpis from_rows(const std::vector<portfolio_snapshot::PortfolioDealRow>& rows,
                                 portfolio_snapshot::PortfolioAggregates aggregates, std::int64_t now);
  // The "PORTFOLIO KPIs" block, ending with an empty line.
  void render_into(std::string& out) const;

  bool operator==(const PortfolioKpis&) const = default;
};

// The deterministic facts of one chat turn; an absent field renders nothing.
struct StructuredContext {
  std::optional<ProjectContext> project;
  std::optional<CompanyContext> company;
  std::optional<PersonContext> person;
  std::vector<ProjectContext> resolved_projects;
  std::optional<TranscriptContext> transcript;
  std::optional<WorkspaceRollup> workspace_rollup;
  std::optional<WorkspaceSummary> workspace_summary;
  std::optional<std::string> answer_scope;
  std::optional<PortfolioKpis> portfolio_kpis;

  // The prompt block of these facts; relative ages are measured on `clock`.
  std::string render(const core::Clock& clock = core::system_clock()) const;
  // True when nothing but (at most) the answer scope would be written.
  bool is_empty() const;

  bool operator==(const StructuredContext&) const = default;
};

struct GraphContext {
  std::vector<std::string> summaries;
  std::vector<std::string> pending_actions;
  std::vector<std::string> open_issues;
  std::vector<std::string> signal_ledger;

  // Each non-empty list under its heading; the empty text when all are empty.
  std::string render() const;

  bool operator==(const GraphContext&) const = default;
};

// What one run of the retrieval planner returns.
struct RetrievalResult {
  std::vector<ChatChunk> chunks;
  std::vector<ChatCitation> citations;  // one per chunk, same order
  std::optional<GraphContext> graph_context;
  std::optional<StructuredContext> structured_context;
  std::size_t candidates_considered = 0;
  bool full_corpus = false;

  bool operator==(const RetrievalResult&) const = default;
};

}  // namespace parvix::pipelines::chat::retrieval::types

namespace parvix::core::json {

template <>
struct EnumTable<pipelines::chat::retrieval::types::ChatScopeKind> {
  using K = pipelines::chat::retrieval::types::ChatScopeKind;
  static constexpr std::string_view name = "ChatScopeKind";
  static constexpr std::array<EnumEntry<K>, 8> entries{{
      {K::Selection, "selection", "Selection", {}},
      {K::Workspace, "workspace", "Workspace", {}},
      {K::Project, "project", "Project", {}},
      {K::Company, "company", "Company", {}},
      {K::Person, "person", "Person", {}},
      {K::Transcript, "transcript", "Transcript", {}},
      {K::Team, "team", "Team", {}},
      {K::AllProjects, "all_projects", "AllProjects", {}},
  }};
};

}  // namespace parvix::core::json
