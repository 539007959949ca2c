// Mail participants, project data and company domains as scoring takes them.
#include "parvix/pipelines/project_identify_inputs.hpp"

#include "parvix/core/json.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/pipelines/participant_domains.hpp"
#include "parvix/store/repo_filing_domains.hpp"

namespace parvix::pipelines::project_identify {

namespace {

namespace uni = core::unicode;

std::string_view strip_quotes_and_brackets(std::string_view s) {
  auto is_mark = [](char c) { return c == '"' || c == '\'' || c == '<' || c == '>'; };
  while (!s.empty() && is_mark(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_mark(s.back())) s.remove_suffix(1);
  return s;
}

// The texts of a JSON array of strings; none for any other text.
std::optional<std::vector<std::string>> string_array(std::string_view text) {
  auto doc = core::json::parse(text);
  if (!doc || !doc->root.is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& item : doc->root) {
    if (!item.is_string()) return std::nullopt;
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace

std::vector<std::string> split_recipient_addresses(std::string_view field) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= field.size()) {
    auto end = field.find_first_of(",;", start);
    if (end == std::string_view::npos) end = field.size();
    auto piece = uni::trim(field.substr(start, end - start));
    start = end + 1;
    if (piece.empty()) continue;
    auto open = piece.find('<');
    auto close = open == std::string_view::npos ? std::string_view::npos : piece.find('>', open);
    if (close != std::string_view::npos && close > open + 1) piece = piece.substr(open + 1, close - open - 1);
    auto address = uni::to_lower(uni::trim(strip_quotes_and_brackets(piece)));
    if (address.find('@') != std::string::npos) out.push_back(std::move(address));
  }
  return out;
}

std::optional<std::string> extract_domain(std::string_view address) {
  auto lower = uni::to_lower(uni::trim(address));
  auto at = lower.find('@');
  if (at == std::string::npos) return std::nullopt;
  auto rest = std::string_view(lower).substr(at + 1);
  auto domain = std::string(uni::trim(rest.substr(0, rest.find('@'))));
  if (domain.find('.') == std::string::npos) return std::nullopt;
  return domain;
}

void insert_registrable_company_domain(std::string_view domain, std::set<std::string>& domains) {
  if (domain.ends_with('.')) domain.remove_suffix(1);
  if (domain.empty()) return;
  auto reg = get_registrable_domain(domain);
  if (reg.empty() || is_email_provider(reg)) return;
  domains.insert(std::move(reg));
}

MailParticipants mail_participants(const std::optional<std::string>& from_email,
                                   const std::optional<std::string>& to_field,
                                   const std::optional<std::string>& cc_field) {
  std::set<std::string> emails;
  std::set<std::string> domains;
  auto add_domain = [&](std::string_view address) {
    if (auto d = extract_domain(address)) insert_registrable_company_domain(*d, domains);
  };
  if (from_email) {
    auto sender = uni::ascii_lower(uni::trim(*from_email));
    if (sender.find('@') != std::string::npos) emails.insert(sender);
    add_domain(*from_email);
  }
  for (const auto* field : {&to_field, &cc_field}) {
    if (!*field) continue;
    for (auto& address : split_recipient_addresses(**field)) {
      add_domain(address);
      emails.insert(std::move(address));
    }
  }
  return {{emails.begin(), emails.end()}, {domains.begin(), domains.end()}};
}

ProjectInfo project_info_for(const core::Project& project, std::vector<std::string> team_emails) {
  ProjectInfo info;
  info.project_id = project.id;
  info.name = project.name;
  info.code = project.code;
  info.short_name = project.short_name;
  info.description = project.description;
  info.aliases = project.aliases;
  info.company_id = project.company_id;
  info.team_emails = std::move(team_emails);
  return info;
}

ProcessorResult<CompanyDomainList> load_company_domain_list(const store::ValidatedStore& store) {
  CompanyDomainList out;
  for (const auto& [company_id, text] : PARVIX_TRY(store::list_company_domain_pairs(store))) {
    auto domains = string_array(text);
    if (!domains) continue;
    for (const auto& d : *domains) {
      auto reg = get_registrable_domain(uni::ascii_lower(uni::trim(d)));
      if (!reg.empty()) out.emplace_back(company_id, std::move(reg));
    }
  }
  return out;
}

}  // namespace parvix::pipelines::project_identify
