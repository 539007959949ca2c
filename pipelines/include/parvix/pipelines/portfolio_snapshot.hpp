#pragma once
// The portfolio rows and totals of the open deals: one row per deal with its
// pulse and freshest CRM record, and the figures computed over them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace parvix::pipelines::portfolio_snapshot {

struct PortfolioDealRow {
  std::int64_t project_id = 0;
  std::string project_name;
  std::optional<std::string> project_status;
  std::optional<std::string> rag_status;
  std::optional<std::string> signal_status;
  std::optional<std::string> momentum;
  std::optional<double> pulse_score;
  std::optional<double> win_likelihood;  // percent
  std::optional<std::string> stage;
  std::optional<std::string> top_risk;
  std::optional<std::string> crm_source;
  std::optional<std::string> crm_stage;
  std::optional<double> crm_amount;
  std::optional<std::int64_t> crm_close_date;  // Unix seconds
  std::optional<std::string> crm_owner;
  std::optional<double> crm_probability;  // 0 to 100
  std::optional<std::string> crm_forecast_category;
  std::optional<std::string> crm_deal_type;

  bool operator==(const PortfolioDealRow&) const = default;
};

struct CategoryRollup {
  std::string category;
  std::int64_t count = 0;
  double amount = 0;
  double crm_weighted_amount = 0;
  double ai_weighted_amount = 0;

  bool operator==(const CategoryRollup&) const = default;
};

struct OwnerRollup {
  std::string owner;
  std::int64_t open_count = 0;
  double amount = 0;
  double crm_weighted_amount = 0;
  double ai_weighted_amount = 0;
  std::int64_t red = 0;
  std::int64_t amber = 0;
  std::int64_t green = 0;
  std::int64_t unscored = 0;
  double closing_30d_amount = 0;

  bool operator==(const OwnerRollup&) const = default;
};

struct PortfolioAggregates {
  std::int64_t active_deal_count = 0;
  std::int64_t open_deal_count = 0;
  double open_pipeline_amount = 0;
  std::int64_t open_deals_with_amount = 0;
  std::int64_t rag_red = 0;
  std::int64_t rag_amber = 0;
  std::int64_t rag_green = 0;
  std::int64_t unscored = 0;
  std::optional<double> avg_win_likelihood;
  std::int64_t closing_30d_count = 0;
  double closing_30d_amount = 0;
  std::int64_t overdue_close_count = 0;
  std::int64_t won_count = 0;
  double won_amount = 0;
  double crm_weighted_pipeline_amount = 0;
  std::int64_t open_deals_with_probability = 0;
  double ai_weighted_pipeline_amount = 0;
  std::int64_t open_deals_with_win_likelihood = 0;
  std::vector<CategoryRollup> by_forecast_category;
  std::vector<OwnerRollup> by_owner;

  bool operator==(const PortfolioAggregates&) const = default;
};

}  // namespace parvix::pipelines::portfolio_snapshot
