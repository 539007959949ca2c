// The structured context and graph context of a chat turn written as prompt text.
#include "parvix/pipelines/chat_retrieval_render.hpp"

#include <fmt/format.h>

#include <string_view>

#include "parvix/core/unicode.hpp"
#include "parvix/pipelines/chat_retrieval_text.hpp"
#include "parvix/pipelines/chat_retrieval_types.hpp"
#include "parvix/pipelines/chat_retrieval_workspace.hpp"

namespace parvix::pipelines::chat::retrieval::types {

namespace {

constexpr std::string_view kComma = ", ";
constexpr std::string_view kDot = " · ";
constexpr std::size_t kMaxAttendees = 8;
constexpr std::size_t kMaxNamedDealTeam = 4;

constexpr std::string_view kDealBriefHeader =
    "DEAL BRIEF (methodology-governed verdict — the PRIMARY read on this deal's NARRATIVE: story, gaps, risks, "
    "next steps; when raw chunks disagree with it, prefer the brief and say why. For RECENCY — silence, last touch, "
    "anything 'today'/'this week' — the live 'Last email activity' / 'Last meeting' lines above are authoritative: "
    "the brief is a dated snapshot and its time-relative claims age):\n";

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::string_view first_chars(std::string_view text, std::size_t n) { return core::unicode::prefix_chars(text, n); }

bool present_nonempty(const std::optional<std::string>& s) { return s && !s->empty(); }

void render_anchor_project(std::string& out, const ProjectContext& p, const core::Clock& clock) {
  out += fmt::format("PROJECT: {}\n", p.name);
  if (p.description) out += fmt::format("Description: {}\n", *p.description);
  out += fmt::format("Status: {}\n", p.status);
  if (p.start_date) out += fmt::format("Start: {}\n", format_unix_timestamp(*p.start_date));
  if (p.end_date) out += fmt::format("End: {}\n", format_unix_timestamp(*p.end_date));
  if (!p.team.empty()) out += fmt::format("Team: {}\n", join(p.team, kComma));
  if (p.deal_score && !p.verdict_brief)
    out += fmt::format("Overall score: {:.1f} ({} of {} checklist items confirmed, as of {})\n", p.deal_score->score,
                       p.deal_score->checklist_covered, p.deal_score->checklist_total,
                       format_unix_timestamp(p.deal_score->generated_at));
  if (p.crm) {
    std::vector<std::string> parts;
    if (present_nonempty(p.crm->stage)) parts.push_back(fmt::format("stage: {}", *p.crm->stage));
    if (p.crm->amount) parts.push_back(fmt::format("amount: {}", format_amount_compact(*p.crm->amount)));
    if (p.crm->close_date) parts.push_back(fmt::format("closes: {}", format_unix_timestamp(*p.crm->close_date)));
    if (present_nonempty(p.crm->owner_name)) parts.push_back(fmt::format("CRM owner: {}", *p.crm->owner_name));
    if (!parts.empty()) out += fmt::format("CRM ({}): {}\n", p.crm->source_system, join(parts, kDot));
  }
  if (p.last_email_at)
    out += fmt::format("Last email activity: {}\n", format_relative_timestamp(*p.last_email_at, clock));
  if (p.last_meeting_at) out += fmt::format("Last meeting: {}\n", format_relative_timestamp(*p.last_meeting_at, clock));
  std::vector<std::string> workload;
  if (p.issues) {
    std::string part = fmt::format("open issues: {}", p.issues->first);
    if (p.issues->second > 0) part += fmt::format(" ({} high)", p.issues->second);
    workload.push_back(std::move(part));
  }
  if (p.commitments) {
    std::string part = fmt::format("open commitments: {}", p.commitments->first);
    if (p.commitments->second > 0) part += fmt::format(" ({} overdue)", p.commitments->second);
    workload.push_back(std::move(part));
  }
  if (p.open_actions) workload.push_back(fmt::format("open actions: {}", *p.open_actions));
  if (!workload.empty()) out += fmt::format("Workload: {}\n", join(workload, kDot));
  if (p.pulse_text) out += fmt::format("Pulse: {}\n", first_chars(*p.pulse_text, 400));
  if (p.win_likelihood) {
    if (!p.verdict_brief)
      out += fmt::format(
          "Signal-based win likelihood: {:.0f}% (our signals — discovery, sentiment, momentum, recency; gated by open "
          "critical gaps. Not CRM stage/probability)\n",
          *p.win_likelihood);
    else
      out += fmt::format(
          "Win likelihood: {:.0f}% (from the Deal Brief verdict below — the primary score; gated by open critical "
          "gaps. Not CRM stage/probability)\n",
          *p.win_likelihood);
  }
  if (!p.critical_gaps.empty())
    out += fmt::format(
        "Open critical gaps (deal-breakers — an open one caps close likelihood regardless of other positives): {}\n",
        join(p.critical_gaps, kComma));
  if (p.verdict_brief) {
    out += kDealBriefHeader;
    out += *p.verdict_brief;
    if (p.verdict_brief->empty() || !p.verdict_brief->ends_with('\n')) out += '\n';
  }
  out += '\n';
}

void render_company(std::string& out, const CompanyContext& c) {
  out += fmt::format("COMPANY: {}\n", c.name);
  if (c.description) out += fmt::format("Description: {}\n", *c.description);
  out += fmt::format("Status: {}\n", c.status);
  if (!c.domains.empty()) out += fmt::format("Domains: {}\n", join(c.domains, kComma));
  out += '\n';
}

void render_person(std::string& out, const PersonContext& p) {
  out += fmt::format("PERSON: {}\n", p.name);
  out += fmt::format("Email: {}\n", p.email);
  if (p.company_name) out += fmt::format("Company: {}\n", *p.company_name);
  out += '\n';
}

void render_transcript(std::string& out, const TranscriptContext& t) {
  out += fmt::format("MEETING TRANSCRIPT [{}]\n", t.provider);
  if (t.meeting_start_at) out += fmt::format("Started: {}\n", format_unix_timestamp(*t.meeting_start_at));
  if (t.meeting_end_at) out += fmt::format("Ended: {}\n", format_unix_timestamp(*t.meeting_end_at));
  if (t.duration_seconds) {
    const std::int64_t s = *t.duration_seconds;
    const std::int64_t hours = s / 3600;
    const std::int64_t minutes = (s % 3600) / 60;
    out += s < 3600 ? fmt::format("Duration: {}m\n", minutes) : fmt::format("Duration: {}h {}m\n", hours, minutes);
  }
  if (!t.attendees.empty()) {
    const std::size_t shown = std::min(t.attendees.size(), kMaxAttendees);
    std::vector<std::string> names(t.attendees.begin(), t.attendees.begin() + static_cast<std::ptrdiff_t>(shown));
    std::string more;
    if (t.attendees.size() > kMaxAttendees) more = fmt::format(", … (+{} more)", t.attendees.size() - kMaxAttendees);
    out += fmt::format("Attendees: {}{}\n", join(names, kComma), more);
  }
  if (t.linked_project) {
    const auto& lp = *t.linked_project;
    out += fmt::format("Linked deal: {} [status: {}]", lp.name, lp.status);
    if (lp.deal_score)
      out += fmt::format(" · overall score: {:.1f} ({}/{} checklist confirmed)", lp.deal_score->score,
                         lp.deal_score->checklist_covered, lp.deal_score->checklist_total);
    out += '\n';
  }
  if (t.company_name) out += fmt::format("Linked company: {}\n", *t.company_name);
  if (t.salesforce_opportunity_id) out += fmt::format("Salesforce opportunity: {}\n", *t.salesforce_opportunity_id);
  if (t.salesforce_account_id) out += fmt::format("Salesforce account: {}\n", *t.salesforce_account_id);
  out += '\n';
}

void render_resolved_project(std::string& out, const ProjectContext& p, const core::Clock& clock) {
  out += fmt::format("- {} [status: {}]", p.name, p.status);
  if (!p.verdict_brief) {
    if (p.deal_score)
      out += fmt::format(" · overall score: {:.1f} ({}/{} checklist confirmed)", p.deal_score->score,
                         p.deal_score->checklist_covered, p.deal_score->checklist_total);
    else
      out += " · overall score: not yet scored";
  }
  if (!p.team.empty()) {
    const std::size_t shown = std::min(p.team.size(), kMaxNamedDealTeam);
    std::vector<std::string> team(p.team.begin(), p.team.begin() + static_cast<std::ptrdiff_t>(shown));
    out += fmt::format(" · team: {}{}", join(team, kComma), p.team.size() > kMaxNamedDealTeam ? ", …" : "");
  }
  if (p.crm) {
    std::vector<std::string> parts;
    if (p.crm->amount) parts.push_back(format_amount_compact(*p.crm->amount));
    if (present_nonempty(p.crm->stage)) parts.push_back(*p.crm->stage);
    if (p.crm->close_date) parts.push_back(fmt::format("closes {}", format_relative_timestamp(*p.crm->close_date, clock)));
    if (present_nonempty(p.crm->owner_name)) parts.push_back(fmt::format("CRM owner: {}", *p.crm->owner_name));
    if (!parts.empty()) out += fmt::format(" · CRM: {}", join(parts, kComma));
  }
  if (p.last_email_at) out += fmt::format(" · last email {}", format_relative_timestamp(*p.last_email_at, clock));
  if (p.last_meeting_at) out += fmt::format(" · last meeting {}", format_relative_timestamp(*p.last_meeting_at, clock));
  std::vector<std::string> work;
  if (p.issues)
    work.push_back(fmt::format("{} issues{}", p.issues->first,
                               p.issues->second > 0 ? fmt::format(" ({}h)", p.issues->second) : std::string()));
  if (p.commitments)
    work.push_back(fmt::format("{} commits{}", p.commitments->first,
                               p.commitments->second > 0 ? fmt::format(" ({}od)", p.commitments->second) : std::string()));
  if (p.open_actions) work.push_back(fmt::format("{} actions", *p.open_actions));
  if (!work.empty()) out += fmt::format(" · open: {}", join(work, kComma));
  if (p.pulse_text) out += fmt::format(" · pulse: {}", first_chars(*p.pulse_text, 120));
  if (p.win_likelihood)
    out += fmt::format(" · win likelihood {:.0f}% ({})", *p.win_likelihood,
                       p.verdict_brief ? "deal verdict" : "our signals");
  if (!p.critical_gaps.empty()) out += fmt::format(" · critical gaps: {}", join(p.critical_gaps, kComma));
  if (p.description) out += fmt::format(" · {}", first_chars(*p.description, 160));
  out += '\n';
}

bool rollup_has_rows(const WorkspaceRollup& r) {
  return !r.top_by_score.empty() || !r.bottom_by_score.empty() || !r.top_by_amount.empty() ||
         !r.most_open_issues.empty() || !r.stalest_activity.empty() || !r.soonest_closing.empty();
}

bool summary_has_content(const WorkspaceSummary& s) {
  return s.active_projects != 0 || !s.recent_projects.empty() || !s.notable_issues.empty() ||
         !s.overdue_commitments.empty() || !s.recent_decisions.empty();
}

bool kpis_have_deals(const PortfolioKpis& k) { return k.aggregates.active_deal_count != 0; }

void render_rankings(std::string& out, const WorkspaceRollup& r) {
  out += "WORKSPACE RANKINGS:\n";
  render_ranking_section(out, "Top by deal-confidence score", r.top_by_score);
  render_ranking_section(out, "Lowest deal-confidence score", r.bottom_by_score);
  render_ranking_section(out, "Largest deals (by CRM amount)", r.top_by_amount);
  render_ranking_section(out, "Most open issues", r.most_open_issues);
  render_ranking_section(out, "Stalest (longest since email activity)", r.stalest_activity);
  render_ranking_section(out, "Soonest closing", r.soonest_closing);
  out += '\n';
}

void render_summary(std::string& out, const WorkspaceSummary& s, const core::Clock& clock) {
  out += fmt::format("WORKSPACE SUMMARY ({} active projects):\n", s.active_projects);
  if (!s.recent_projects.empty()) {
    out += "• Most recently active:\n";
    for (const auto& p : s.recent_projects) {
      out += fmt::format("    - {} [{}]", p.name, p.status);
      if (p.deal_score) out += fmt::format(" · score {:.1f}", p.deal_score->score);
      if (p.last_email_at) out += fmt::format(" · last activity {}", format_relative_timestamp(*p.last_email_at, clock));
      if (p.issues && p.issues->first > 0) out += fmt::format(" · {} open issues", p.issues->first);
      out += '\n';
    }
  }
  if (!s.notable_issues.empty()) {
    out += "• Notable open issues:\n";
    for (const auto& i : s.notable_issues)
      out += fmt::format("    - [{}]{} {}\n", i.project_name,
                         present_nonempty(i.severity) ? fmt::format(" ({})", *i.severity) : std::string(),
                         first_chars(i.issue_text, 140));
  }
  if (!s.overdue_commitments.empty()) {
    out += "• Overdue commitments:\n";
    for (const auto& c : s.overdue_commitments)
      out += fmt::format("    - [{}] {}{}\n", c.project_name, first_chars(c.action_text, 120),
                         c.due_at ? fmt::format(" (due {})", format_unix_timestamp(*c.due_at)) : std::string());
  }
  if (!s.recent_decisions.empty()) {
    out += "• Recent decisions:\n";
    for (const auto& d : s.recent_decisions)
      out += fmt::format("    - [{}] {}: {} ({})\n", d.project_name, d.decision_type, d.outcome,
                         format_unix_timestamp(d.effective_from));
  }
  out += '\n';
}

}  // namespace

std::string StructuredContext::render(const core::Clock& clock) const {
  std::string out;
  if (answer_scope && !answer_scope->empty()) out += fmt::format("ANSWER SCOPE: {}\n\n", *answer_scope);
  if (project) render_anchor_project(out, *project, clock);
  if (company) render_company(out, *company);
  if (person) render_person(out, *person);
  if (transcript) render_transcript(out, *transcript);
  if (!resolved_projects.empty()) {
    out += "RESOLVED PROJECTS (from question):\n";
    for (const auto& p : resolved_projects) render_resolved_project(out, p, clock);
    out += '\n';
  }
  if (workspace_rollup && rollup_has_rows(*workspace_rollup)) render_rankings(out, *workspace_rollup);
  if (portfolio_kpis && kpis_have_deals(*portfolio_kpis)) portfolio_kpis->render_into(out);
  if (workspace_summary && summary_has_content(*workspace_summary)) render_summary(out, *workspace_summary, clock);
  return out;
}

bool StructuredContext::is_empty() const {
  return !project && !company && !person && !transcript && resolved_projects.empty() &&
         (!workspace_rollup || !rollup_has_rows(*workspace_rollup)) &&
         (!workspace_summary || !summary_has_content(*workspace_summary)) &&
         (!portfolio_kpis || !kpis_have_deals(*portfolio_kpis));
}

std::string GraphContext::render() const {
  std::string out;
  auto section = [&](std::string_view heading, const std::vector<std::string>& items) {
    if (items.empty()) return;
    out += heading;
    for (const auto& item : items) out += fmt::format("- {}\n", item);
    out += '\n';
  };
  section("SUMMARIES:\n", summaries);
  section("PENDING ACTIONS:\n", pending_actions);
  section("OPEN ISSUES:\n", open_issues);
  section("SIGNAL LEDGER (current state of each deal signal):\n", signal_ledger);
  return out;
}

}  // namespace parvix::pipelines::chat::retrieval::types

namespace parvix::pipelines::chat::retrieval {

namespace {

class RetrievalContextRenderer final : public answer::ContextRenderer {
 public:
  bool structured_is_empty(const types::StructuredContext& context) const override { return context.is_empty(); }
  std::optional<std::string> render_structured(const types::StructuredContext& context) const override {
    return context.render();
  }
  std::optional<std::string> render_graph(const types::GraphContext& context) const override {
    return context.render();
  }
};

}  // namespace

const answer::ContextRenderer& retrieval_context_renderer() {
  static const RetrievalContextRenderer renderer;
  return renderer;
}

}  // namespace parvix::pipelines::chat::retrieval
