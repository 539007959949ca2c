#pragma once
// Which portfolio rows are still open deals: the closed tests on the pulse
// stage, the CRM stage and the project status.
#include <string>
#include <string_view>

#include "parvix/pipelines/portfolio_snapshot.hpp"

namespace parvix::pipelines::portfolio_snapshot {

// A CRM stage or status made comparable: A-Z lower-cased, spaces, hyphens and
// underscores removed ("Closed - Won" → "closedwon").
std::string crm_marks_closed(std::string_view text);

// False when the pulse stage (trimmed, lower-cased) starts with "closed", or the
// CRM stage or the project status, made comparable, contains "closedwon" or
// "closedlost"; true otherwise.
bool row_is_open(const PortfolioDealRow& row);

}  // namespace parvix::pipelines::portfolio_snapshot
