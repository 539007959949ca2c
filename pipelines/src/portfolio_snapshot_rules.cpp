// The open-deal test of portfolio rows.
#include "parvix/pipelines/portfolio_snapshot_rules.hpp"

#include "parvix/core/unicode.hpp"

namespace parvix::pipelines::portfolio_snapshot {

std::string crm_marks_closed(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == ' ' || c == '-' || c == '_') continue;
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}

namespace {

bool marks_closed(const std::optional<std::string>& text) {
  if (!text) return false;
  const std::string norm = crm_marks_closed(*text);
  return norm.find("closedwon") != std::string::npos || norm.find("closedlost") != std::string::npos;
}

}  // namespace

bool row_is_open(const PortfolioDealRow& row) {
  if (row.stage && core::unicode::to_lower(core::unicode::trim(*row.stage)).starts_with("closed")) return false;
  if (marks_closed(row.crm_stage)) return false;
  if (marks_closed(row.project_status)) return false;
  return true;
}

}  // namespace parvix::pipelines::portfolio_snapshot
