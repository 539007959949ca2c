// The structured and graph contexts written as prompt text.
#include <gtest/gtest.h>

#include "parvix/pipelines/chat_retrieval_render.hpp"
#include "parvix/pipelines/chat_retrieval_types.hpp"
#include "parvix/testing/fake_clock.hpp"

namespace parvix::pipelines::test {
namespace {

namespace types = chat::retrieval::types;
using types::ProjectContext;
using types::StructuredContext;

constexpr std::int64_t kNow = 1'767'225'600;  // the fake clock's 2026-01-01 00:00 UTC

std::size_t count_of(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) ++n;
  return n;
}

ProjectContext scored_deal() {
  ProjectContext p;
  p.name = "Acme Renewal";
  p.description = "";
  p.status = "active";
  p.start_date = 0;
  p.team = {"Ann (owner)", "Bo (se)"};
  p.deal_score = types::DealConfidenceScore{72.46, 5, 3, 86400};
  p.crm = types::CrmDealRecord{1500000, 86400 * 2, "hubspot", "Proposal", "Ann"};
  p.last_email_at = kNow - 3 * 86400;
  p.issues = std::pair<std::int64_t, std::int64_t>{0, 0};
  p.commitments = std::pair<std::int64_t, std::int64_t>{4, 1};
  p.open_actions = 0;
  p.pulse_text = std::string(410, 'p');
  p.win_likelihood = 61.6;
  p.critical_gaps = {"budget", "champion"};
  return p;
}

TEST(ChatStructuredRender, AnchorProjectWithoutBriefWritesScoreAndSignalWording) {
  testing::FakeClock clock;
  StructuredContext ctx;
  ctx.project = scored_deal();
  EXPECT_FALSE(ctx.is_empty());
  EXPECT_EQ(ctx.render(clock),
            "PROJECT: Acme Renewal\n"
            "Description: \n"
            "Status: active\n"
            "Start: 1970-01-01 00:00 UTC\n"
            "Team: Ann (owner), Bo (se)\n"
            "Overall score: 72.5 (3 of 5 checklist items confirmed, as of 1970-01-02 00:00 UTC)\n"
            "CRM (hubspot): stage: Proposal · amount: $1.5M · closes: 1970-01-03 00:00 UTC · CRM owner: Ann\n"
            "Last email activity: 3d ago\n"
            "Workload: open issues: 0 · open commitments: 4 (1 overdue) · open actions: 0\n"
            "Pulse: " + std::string(400, 'p') + "\n"
            "Signal-based win likelihood: 62% (our signals — discovery, sentiment, momentum, recency; gated by open "
            "critical gaps. Not CRM stage/probability)\n"
            "Open critical gaps (deal-breakers — an open one caps close likelihood regardless of other positives): "
            "budget, champion\n"
            "\n");
}

TEST(ChatStructuredRender, VerdictBriefReplacesScoreLineAndEndsTheBlock) {
  testing::FakeClock clock;
  const std::string header_start = "DEAL BRIEF (methodology-governed verdict";
  struct Case {
    std::string brief;
    std::string written;
  };
  for (const Case& c : std::vector<Case>{{"Verdict: go", "Verdict: go\n"}, {"Verdict\n", "Verdict\n"}, {"", "\n"}}) {
    StructuredContext ctx;
    ctx.project = scored_deal();
    ctx.project->verdict_brief = c.brief;
    const std::string out = ctx.render(clock);
    EXPECT_EQ(out.find("Overall score"), std::string::npos);
    EXPECT_EQ(out.find("Signal-based"), std::string::npos);
    EXPECT_NE(out.find("Win likelihood: 62% (from the Deal Brief verdict below — the primary score; gated by open "
                       "critical gaps. Not CRM stage/probability)\n"),
              std::string::npos);
    const auto at = out.find(header_start);
    ASSERT_NE(at, std::string::npos);
    const auto header_end = out.find(":\n", at);
    EXPECT_EQ(header_end + 2 - at, 398u);
    EXPECT_EQ(out.substr(header_end + 2), c.written + "\n") << c.brief;
  }
}

TEST(ChatStructuredRender, CrmLineAndWorkloadParts) {
  testing::FakeClock clock;
  StructuredContext ctx;
  ProjectContext p;
  p.name = "N";
  p.status = "s";
  p.crm = types::CrmDealRecord{std::nullopt, std::nullopt, "salesforce", "", ""};
  p.issues = std::pair<std::int64_t, std::int64_t>{3, 2};
  ctx.project = p;
  EXPECT_EQ(ctx.render(clock), "PROJECT: N\nStatus: s\nWorkload: open issues: 3 (2 high)\n\n");
}

TEST(ChatStructuredRender, TranscriptAttendeesAndDuration) {
  testing::FakeClock clock;
  auto names = [](int n) {
    std::vector<std::string> out;
    for (int i = 1; i <= n; ++i) out.push_back("P" + std::to_string(i));
    return out;
  };
  StructuredContext ctx;
  types::TranscriptContext t;
  t.provider = "zoom";
  t.duration_seconds = 3599;
  t.attendees = names(9);
  ProjectContext linked;
  linked.name = "Deal";
  linked.status = "open";
  linked.deal_score = types::DealConfidenceScore{50, 4, 2, 0};
  t.linked_project = linked;
  t.company_name = "Acme";
  t.salesforce_opportunity_id = "006x";
  ctx.transcript = t;
  EXPECT_EQ(ctx.render(clock),
            "MEETING TRANSCRIPT [zoom]\n"
            "Duration: 59m\n"
            "Attendees: P1, P2, P3, P4, P5, P6, P7, P8, … (+1 more)\n"
            "Linked deal: Deal [status: open] · overall score: 50.0 (2/4 checklist confirmed)\n"
            "Linked company: Acme\n"
            "Salesforce opportunity: 006x\n"
            "\n");
  ctx.transcript->duration_seconds = 3600;
  ctx.transcript->attendees = names(8);
  const std::string out = ctx.render(clock);
  EXPECT_NE(out.find("Duration: 1h 0m\n"), std::string::npos);
  EXPECT_NE(out.find("Attendees: P1, P2, P3, P4, P5, P6, P7, P8\n"), std::string::npos);
}

TEST(ChatStructuredRender, ResolvedProjectsLines) {
  testing::FakeClock clock;
  StructuredContext ctx;
  ProjectContext a = scored_deal();
  a.team = {"A (x)", "B (x)", "C (x)", "D (x)", "E (x)"};
  a.description = "Renewal of the platform";
  ProjectContext b;
  b.name = "Bare";
  b.status = "new";
  b.team = {"A", "B", "C", "D"};
  b.verdict_brief = "brief";
  b.win_likelihood = 40;
  ctx.resolved_projects = {a, b};
  EXPECT_EQ(ctx.render(clock),
            "RESOLVED PROJECTS (from question):\n"
            "- Acme Renewal [status: active] · overall score: 72.5 (3/5 checklist confirmed) · team: A (x), B (x), "
            "C (x), D (x), … · CRM: $1.5M, Proposal, closes 1970-01-03 00:00 UTC, CRM owner: Ann · last email 3d ago "
            "· open: 0 issues, 4 commits (1od), 0 actions · pulse: " +
                std::string(120, 'p') +
                " · win likelihood 62% (our signals) · critical gaps: budget, champion · Renewal of the platform\n"
                "- Bare [status: new] · team: A, B, C, D · win likelihood 40% (deal verdict)\n"
                "\n");
}

TEST(ChatStructuredRender, AnswerScopeAloneIsEmptyButWritten) {
  StructuredContext ctx;
  ctx.answer_scope = "Only the Acme deal.";
  EXPECT_TRUE(ctx.is_empty());
  EXPECT_EQ(ctx.render(), "ANSWER SCOPE: Only the Acme deal.\n\n");
  ctx.answer_scope = "";
  EXPECT_EQ(ctx.render(), "");
}

TEST(ChatStructuredRender, WorkspaceBlocksAndTheirEmptiness) {
  testing::FakeClock clock;
  StructuredContext ctx;
  ctx.workspace_rollup = types::WorkspaceRollup{};
  ctx.workspace_summary = types::WorkspaceSummary{};
  ctx.portfolio_kpis = types::PortfolioKpis{};
  ctx.portfolio_kpis->aggregates.open_deal_count = 3;  // no deal rows: hidden
  EXPECT_TRUE(ctx.is_empty());
  EXPECT_EQ(ctx.render(clock), "");

  ctx.workspace_summary->overdue_commitments = {{86400, "Acme", "Send the MSA"}, {std::nullopt, "Beta", "Call"}};
  EXPECT_FALSE(ctx.is_empty());
  EXPECT_EQ(ctx.render(clock),
            "WORKSPACE SUMMARY (0 active projects):\n"
            "• Overdue commitments:\n"
            "    - [Acme] Send the MSA (due 1970-01-02 00:00 UTC)\n"
            "    - [Beta] Call\n"
            "\n");

  ctx.workspace_rollup->soonest_closing = {{"Acme", "closes 2d ago", std::nullopt, 1}};
  ctx.portfolio_kpis->aggregates.active_deal_count = 1;
  ctx.portfolio_kpis->quarter_label = "Q1 2026";
  ProjectContext recent;
  recent.name = "Acme";
  recent.status = "active";
  recent.deal_score = types::DealConfidenceScore{80, 1, 1, 0};
  recent.last_email_at = kNow - 7200;
  recent.issues = std::pair<std::int64_t, std::int64_t>{2, 0};
  ctx.workspace_summary->active_projects = 4;
  ctx.workspace_summary->recent_projects = {recent};
  ctx.workspace_summary->notable_issues = {{"Acme", std::string(150, 'i'), "high"}, {"Beta", "Legal", ""}};
  ctx.workspace_summary->overdue_commitments.clear();
  ctx.workspace_summary->recent_decisions = {{"Acme", "pricing", "approved", 0}};
  const std::string out = ctx.render(clock);
  EXPECT_EQ(out.substr(0, out.find("PORTFOLIO KPIs")),
            "WORKSPACE RANKINGS:\n"
            "• Soonest closing:\n"
            "    - Acme — closes 2d ago\n"
            "\n");
  EXPECT_EQ(out.substr(out.find("WORKSPACE SUMMARY")),
            "WORKSPACE SUMMARY (4 active projects):\n"
            "• Most recently active:\n"
            "    - Acme [active] · score 80.0 · last activity 2h ago · 2 open issues\n"
            "• Notable open issues:\n"
            "    - [Acme] (high) " + std::string(140, 'i') + "\n"
            "    - [Beta] Legal\n"
            "• Recent decisions:\n"
            "    - [Acme] pricing: approved (1970-01-01 00:00 UTC)\n"
            "\n");
  EXPECT_EQ(count_of(out, "PORTFOLIO KPIs"), 1u);
}

TEST(ChatStructuredRender, CompanyAndPersonBlocks) {
  StructuredContext ctx;
  ctx.company = types::CompanyContext{"Acme", std::nullopt, {"acme.com", "acme.io"}, "customer"};
  ctx.person = types::PersonContext{"Ann", "ann@acme.com", "Acme"};
  EXPECT_EQ(ctx.render(),
            "COMPANY: Acme\nStatus: customer\nDomains: acme.com, acme.io\n\n"
            "PERSON: Ann\nEmail: ann@acme.com\nCompany: Acme\n\n");
}

TEST(ChatGraphRender, SectionsInOrderAndEmptyContext) {
  types::GraphContext g;
  EXPECT_EQ(g.render(), "");
  g.signal_ledger = {"Confirmed: budget", "Stale / dormant: champion"};
  EXPECT_EQ(g.render(),
            "SIGNAL LEDGER (current state of each deal signal):\n- Confirmed: budget\n- Stale / dormant: champion\n\n");
  g.summaries = {"S1"};
  g.open_issues = {"[high] Legal"};
  EXPECT_EQ(g.render(),
            "SUMMARIES:\n- S1\n\nOPEN ISSUES:\n- [high] Legal\n\n"
            "SIGNAL LEDGER (current state of each deal signal):\n- Confirmed: budget\n- Stale / dormant: champion\n\n");
}

TEST(ChatStructuredRender, AnswerPromptRendererUsesTheseRenderings) {
  const auto& renderer = chat::retrieval::retrieval_context_renderer();
  StructuredContext ctx;
  ctx.answer_scope = "x";
  EXPECT_TRUE(renderer.structured_is_empty(ctx));
  EXPECT_EQ(renderer.render_structured(ctx), ctx.render());
  types::GraphContext g;
  g.pending_actions = {"Send deck (owner: Ann)"};
  EXPECT_EQ(renderer.render_graph(g), "PENDING ACTIONS:\n- Send deck (owner: Ann)\n\n");
}

}  // namespace
}  // namespace parvix::pipelines::test
