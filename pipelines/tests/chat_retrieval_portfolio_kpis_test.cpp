// Portfolio figures of workspace chats: the quarter, the deal lists and the block.
#include <gtest/gtest.h>

#include "parvix/pipelines/chat_retrieval_portfolio_kpis.hpp"
#include "parvix/pipelines/chat_retrieval_types.hpp"
#include "parvix/pipelines/portfolio_snapshot_rules.hpp"

namespace parvix::pipelines::test {
namespace {

namespace types = chat::retrieval::types;
using portfolio_snapshot::PortfolioAggregates;
using portfolio_snapshot::PortfolioDealRow;

constexpr std::int64_t k2025_10_01 = 1759276800;
constexpr std::int64_t k2026_01_01 = 1767225600;

TEST(PortfolioRows, OpenUnlessAStageOrStatusReadsClosed) {
  EXPECT_EQ(portfolio_snapshot::crm_marks_closed("Closed - Won"), "closedwon");
  EXPECT_EQ(portfolio_snapshot::crm_marks_closed("Closed_Lost"), "closedlost");
  struct Case {
    std::optional<std::string> stage, crm_stage, project_status;
    bool open;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, std::nullopt, true},
      {"  Closed_lost", std::nullopt, std::nullopt, false},
      {"closing", std::nullopt, std::nullopt, true},
      {std::nullopt, "Closed Lost", std::nullopt, false},
      {std::nullopt, "CLOSED-WON", std::nullopt, false},
      {std::nullopt, "Negotiation", "Closed Won", false},
      {std::nullopt, "closed", "active", true},
  };
  for (const auto& c : cases) {
    PortfolioDealRow row;
    row.stage = c.stage, row.crm_stage = c.crm_stage, row.project_status = c.project_status;
    EXPECT_EQ(portfolio_snapshot::row_is_open(row), c.open)
        << c.stage.value_or("-") << "/" << c.crm_stage.value_or("-") << "/" << c.project_status.value_or("-");
  }
}

TEST(PortfolioQuarter, BoundsAndLabels) {
  EXPECT_EQ(types::calendar_quarter_bounds(k2026_01_01 - 1), (types::QuarterBounds{k2025_10_01, k2026_01_01, "Q4 2025"}));
  // 2025-04-01 00:00:00 UTC to 2025-07-01
  EXPECT_EQ(types::calendar_quarter_bounds(1743465600), (types::QuarterBounds{1743465600, 1751328000, "Q2 2025"}));
  EXPECT_EQ(types::calendar_quarter_bounds(0).label, "Q1 1970");
  EXPECT_EQ(types::calendar_quarter_bounds(-1).label, "Q4 1969");
}

PortfolioDealRow deal(std::int64_t id, std::string name) {
  PortfolioDealRow row;
  row.project_id = id;
  row.project_name = std::move(name);
  return row;
}

TEST(PortfolioKpis, ClosingThisQuarterSoonestFirstWithinBounds) {
  std::vector<PortfolioDealRow> rows;
  auto add = [&](std::int64_t id, std::int64_t close) {
    auto r = deal(id, "D" + std::to_string(id));
    r.crm_close_date = close;
    rows.push_back(r);
  };
  add(1, k2026_01_01);       // the end instant is outside
  add(2, k2025_10_01 + 500); // equal dates keep row order
  add(3, k2025_10_01 + 500);
  for (int i = 4; i <= 13; ++i) add(i, k2025_10_01 + 1000 * i);
  add(14, k2025_10_01);      // the start instant is inside
  auto closed = deal(15, "Closed");
  closed.crm_close_date = k2025_10_01;
  closed.crm_stage = "Closed Won";
  closed.rag_status = "red";
  rows.push_back(closed);

  auto kpis = types::PortfolioKpis::from_rows(rows, PortfolioAggregates{.active_deal_count = 15}, k2026_01_01 - 1);
  EXPECT_EQ(kpis.quarter_label, "Q4 2025");
  EXPECT_EQ(kpis.aggregates.active_deal_count, 15);
  ASSERT_EQ(kpis.closing_this_quarter.size(), 12u);
  std::vector<std::int64_t> ids;
  for (const auto& d : kpis.closing_this_quarter) ids.push_back(d.project_id);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{14, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_TRUE(kpis.at_risk.empty());
}

TEST(PortfolioKpis, AtRiskByStatusWordLargestFirst) {
  std::vector<PortfolioDealRow> rows;
  auto add = [&](std::int64_t id, std::optional<std::string> signal, std::optional<std::string> rag,
                 std::optional<double> amount) {
    auto r = deal(id, "D" + std::to_string(id));
    r.signal_status = std::move(signal);
    r.rag_status = std::move(rag);
    r.crm_amount = amount;
    rows.push_back(r);
  };
  add(1, "", "red", 900);               // present but empty signal status wins
  add(2, std::nullopt, "RED", 100);     // compared lower-cased
  add(3, "At_Risk", "green", 500);
  add(4, std::nullopt, "amber", 1000);
  add(5, std::nullopt, "red", std::nullopt);  // no amount counts as 0
  add(6, "red", std::nullopt, 100);     // same amount keeps row order
  auto kpis = types::PortfolioKpis::from_rows(rows, {}, k2025_10_01);
  std::vector<std::int64_t> ids;
  for (const auto& d : kpis.at_risk) ids.push_back(d.project_id);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{3, 2, 6, 5}));
  EXPECT_EQ(kpis.at_risk[0].status, "At_Risk");
  EXPECT_EQ(kpis.at_risk[1].status, "RED");
}

TEST(PortfolioKpis, RendersTheBlock) {
  PortfolioAggregates a;
  a.active_deal_count = 4;
  a.open_deal_count = 3;
  a.open_pipeline_amount = 125000.5;
  a.open_deals_with_amount = 2;
  a.won_count = 1;
  a.won_amount = 40000;
  a.crm_weighted_pipeline_amount = 62500.4;
  a.open_deals_with_probability = 2;
  a.ai_weighted_pipeline_amount = 50000;
  a.open_deals_with_win_likelihood = 1;
  a.closing_30d_count = 1;
  a.closing_30d_amount = 25000;
  a.overdue_close_count = 2;
  a.rag_red = 1, a.rag_amber = 0, a.rag_green = 1, a.unscored = 1;
  a.by_owner = {{"Ann", 2, 100000, 50000, 40000, 1, 0, 1, 0, 25000}};

  types::PortfolioKpis kpis;
  kpis.aggregates = a;
  kpis.quarter_label = "Q4 2025";
  types::PortfolioDealLine full{75000, k2025_10_01 + 86400 * 14, 61.5, 40, "Acme", "Ann", "Proposal", "red", "No champion", 1};
  types::PortfolioDealLine crm_only{std::nullopt, std::nullopt, std::nullopt, 35, "Beta", std::nullopt, "", std::nullopt,
                                    std::nullopt, 2};
  types::PortfolioDealLine bare{};
  bare.project_name = "Bare";
  kpis.at_risk = {full, crm_only, bare};

  std::string out;
  kpis.render_into(out);
  EXPECT_EQ(out,
            "PORTFOLIO KPIs (deterministic — computed from CRM records and deal scores, not estimated):\n"
            "• Open deals: 3 · pipeline $125000 across 2 deals with an amount · won to date: 1 ($40000)\n"
            "• Weighted pipeline: $62500 by CRM probability (2 deals) · $50000 by AI win likelihood (1 scored)\n"
            "• Closing within 30 days: 1 deals, $25000 · past-due close dates: 2 · at risk: 1 · watch: 0 · on track: 1 "
            "· unscored: 1\n"
            "• By owner (open deals · amount · CRM-weighted · AI-weighted · red/amber/green):\n"
            "    - Ann: 2 · $100000 · $50000 · $40000 · 1/0/1 (closing 30d $25000)\n"
            "• No open deal has a CRM close date inside Q4 2025.\n"
            "• At risk, largest first:\n"
            "    - Acme — $75000 · closes 2025-10-15 · stage Proposal · AI win 62% · red · owner Ann · risk: No champion\n"
            "    - Beta — stage  · CRM 35%\n"
            "    - Bare — \n"
            "\n");

  kpis.closing_this_quarter = {full};
  kpis.at_risk.clear();
  kpis.aggregates.by_owner.clear();
  out.clear();
  kpis.render_into(out);
  EXPECT_NE(out.find("• Closing this quarter (Q4 2025), soonest first:\n    - Acme — $75000"), std::string::npos) << out;
  EXPECT_EQ(out.find("By owner"), std::string::npos);
  EXPECT_EQ(out.find("At risk, largest first"), std::string::npos);
}

}  // namespace
}  // namespace parvix::pipelines::test
