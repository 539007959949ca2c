// The portfolio figures of a workspace chat: this quarter's closing deals, the
// deals at risk and the block that writes them with the portfolio totals.
#include "parvix/pipelines/chat_retrieval_portfolio_kpis.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <string_view>

#include "parvix/core/clock.hpp"
#include "parvix/pipelines/chat_retrieval_types.hpp"
#include "parvix/pipelines/portfolio_snapshot_rules.hpp"

namespace parvix::pipelines::chat::retrieval::types {

namespace {

constexpr std::int64_t kMinYear = -262144;
constexpr std::int64_t kMaxYear = 262143;
constexpr std::size_t kDealListLimit = 12;
constexpr std::string_view kDot = " · ";

struct CivilDate {
  std::int64_t year;
  unsigned month, day;
};

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

CivilDate civil_from_days(std::int64_t days) {
  const std::int64_t z = days + 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::optional<CivilDate> utc_date(std::int64_t unix_seconds) {
  const CivilDate date = civil_from_days(floor_div(unix_seconds, 86400));
  if (date.year < kMinYear || date.year > kMaxYear) return std::nullopt;
  return date;
}

bool in_date_range(std::int64_t year) { return year >= kMinYear && year <= kMaxYear; }

std::string close_date_text(std::int64_t unix_seconds) {
  auto date = utc_date(unix_seconds);
  if (!date) return fmt::format("{}", unix_seconds);
  const std::string year = (date->year >= 0 && date->year <= 9999) ? fmt::format("{:04}", date->year)
                                                                    : fmt::format("{:+05}", date->year);
  return fmt::format("{}-{:02}-{:02}", year, date->month, date->day);
}

std::string money(double amount) { return fmt::format("${:.0f}", amount); }

// `signal_status` when present (even empty), else `rag_status`.
const std::optional<std::string>& status_word(const portfolio_snapshot::PortfolioDealRow& row) {
  return row.signal_status ? row.signal_status : row.rag_status;
}

bool is_at_risk(const portfolio_snapshot::PortfolioDealRow& row) {
  const auto& word = status_word(row);
  if (!word) return false;
  std::string lower;
  for (char c : *word) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  return lower == "red" || lower == "at_risk";
}

PortfolioDealLine deal_line(const portfolio_snapshot::PortfolioDealRow& row) {
  PortfolioDealLine line;
  line.crm_amount = row.crm_amount;
  line.crm_close_date = row.crm_close_date;
  line.win_likelihood = row.win_likelihood;
  line.crm_probability = row.crm_probability;
  line.project_name = row.project_name;
  line.crm_owner = row.crm_owner;
  line.crm_stage = row.crm_stage;
  line.status = status_word(row);
  line.top_risk = row.top_risk;
  line.project_id = row.project_id;
  return line;
}

void write_deal_line(std::string& out, const PortfolioDealLine& d) {
  std::vector<std::string> parts;
  if (d.crm_amount) parts.push_back(money(*d.crm_amount));
  if (d.crm_close_date) parts.push_back(fmt::format("closes {}", close_date_text(*d.crm_close_date)));
  if (d.crm_stage) parts.push_back(fmt::format("stage {}", *d.crm_stage));
  if (d.win_likelihood)
    parts.push_back(fmt::format("AI win {:.0f}%", *d.win_likelihood));
  else if (d.crm_probability)
    parts.push_back(fmt::format("CRM {:.0f}%", *d.crm_probability));
  if (d.status) parts.push_back(*d.status);
  if (d.crm_owner) parts.push_back(fmt::format("owner {}", *d.crm_owner));
  if (d.top_risk) parts.push_back(fmt::format("risk: {}", *d.top_risk));
  out += fmt::format("    - {} — {}\n", d.project_name, fmt::join(parts, kDot));
}

}  // namespace

QuarterBounds calendar_quarter_bounds(std::int64_t unix_seconds) {
  auto date = utc_date(unix_seconds);
  if (!date) date = utc_date(core::system_clock().unix_seconds());
  const QuarterBounds unbounded{0, std::numeric_limits<std::int64_t>::max(), "this quarter"};
  if (!date) return unbounded;
  const unsigned index = (date->month - 1) / 3;
  const unsigned first_month = index * 3 + 1;
  const std::int64_t next_year = index == 3 ? date->year + 1 : date->year;
  const unsigned next_month = index == 3 ? 1 : first_month + 3;
  if (!in_date_range(next_year)) return unbounded;
  return QuarterBounds{days_from_civil(date->year, first_month, 1) * 86400,
                       days_from_civil(next_year, next_month, 1) * 86400,
                       fmt::format("Q{} {}", index + 1, date->year)};
}

PortfolioKpis PortfolioKpis::from_rows(const std::vector<portfolio_snapshot::PortfolioDealRow>& rows,
                                       portfolio_snapshot::PortfolioAggregates aggregates, std::int64_t now) {
  const QuarterBounds quarter = calendar_quarter_bounds(now);
  PortfolioKpis kpis;
  kpis.quarter_label = quarter.label;
  for (const auto& row : rows) {
    if (!portfolio_snapshot::row_is_open(row)) continue;
    if (row.crm_close_date && *row.crm_close_date >= quarter.start && *row.crm_close_date < quarter.end)
      kpis.closing_this_quarter.push_back(deal_line(row));
    if (is_at_risk(row)) kpis.at_risk.push_back(deal_line(row));
  }
  std::stable_sort(kpis.closing_this_quarter.begin(), kpis.closing_this_quarter.end(),
                   [](const PortfolioDealLine& a, const PortfolioDealLine& b) { return *a.crm_close_date < *b.crm_close_date; });
  std::stable_sort(kpis.at_risk.begin(), kpis.at_risk.end(), [](const PortfolioDealLine& a, const PortfolioDealLine& b) {
    return a.crm_amount.value_or(0) > b.crm_amount.value_or(0);
  });
  if (kpis.closing_this_quarter.size() > kDealListLimit) kpis.closing_this_quarter.resize(kDealListLimit);
  if (kpis.at_risk.size() > kDealListLimit) kpis.at_risk.resize(kDealListLimit);
  kpis.aggregates = std::move(aggregates);
  return kpis;
}

void PortfolioKpis::render_into(std::string& out) const {
  const auto& a = aggregates;
  out += "PORTFOLIO KPIs (deterministic — computed from CRM records and deal scores, not estimated):\n";
  out += fmt::format("• Open deals: {} · pipeline {} across {} deals with an amount · won to date: {} ({})\n",
                     a.open_deal_count, money(a.open_pipeline_amount), a.open_deals_with_amount, a.won_count,
                     money(a.won_amount));
  out += fmt::format("• Weighted pipeline: {} by CRM probability ({} deals) · {} by AI win likelihood ({} scored)\n",
                     money(a.crm_weighted_pipeline_amount), a.open_deals_with_probability,
                     money(a.ai_weighted_pipeline_amount), a.open_deals_with_win_likelihood);
  out += fmt::format(
      "• Closing within 30 days: {} deals, {} · past-due close dates: {} · at risk: {} · watch: {} · on track: {} · "
      "unscored: {}\n",
      a.closing_30d_count, money(a.closing_30d_amount), a.overdue_close_count, a.rag_red, a.rag_amber, a.rag_green,
      a.unscored);
  if (!a.by_owner.empty()) {
    out += "• By owner (open deals · amount · CRM-weighted · AI-weighted · red/amber/green):\n";
    for (const auto& o : a.by_owner)
      out += fmt::format("    - {}: {} · {} · {} · {} · {}/{}/{} (closing 30d {})\n", o.owner, o.open_count,
                         money(o.amount), money(o.crm_weighted_amount), money(o.ai_weighted_amount), o.red, o.amber,
                         o.green, money(o.closing_30d_amount));
  }
  if (!closing_this_quarter.empty()) {
    out += fmt::format("• Closing this quarter ({}), soonest first:\n", quarter_label);
    for (const auto& d : closing_this_quarter) write_deal_line(out, d);
  } else {
    out += fmt::format("• No open deal has a CRM close date inside {}.\n", quarter_label);
  }
  if (!at_risk.empty()) {
    out += "• At risk, largest first:\n";
    for (const auto& d : at_risk) write_deal_line(out, d);
  }
  out += '\n';
}

}  // namespace parvix::pipelines::chat::retrieval::types
