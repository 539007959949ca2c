// Release of CRM company domains that the CRM's own contacts do not support.
#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <vector>

#include <spdlog/spdlog.h>

#include "parvix/core/json.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/store/filing_corrections.hpp"
#include "parvix/store/filing_rules.hpp"
#include "repo_support.hpp"

namespace parvix::store {

namespace {

namespace json = core::json;
using filing_rules::domain_belongs;

// Consumer mail services: a CRM account whose web site is one of these names
// no company domain.
constexpr std::array<std::string_view, 16> kFreeMailDomains = {
    "gmail.com",   "googlemail.com", "yahoo.com", "ymail.com",   "hotmail.com",  "outlook.com",
    "live.com",    "msn.com",        "aol.com",   "icloud.com",  "me.com",       "mac.com",
    "proton.me",   "protonmail.com", "gmx.com",   "zoho.com"};

bool related(std::string_view a, std::string_view b) { return domain_belongs(a, b) || domain_belongs(b, a); }

struct Holder {
  std::int64_t company_id = 0;
  std::string account_key;
  std::optional<std::string> record_domain;
  std::vector<std::string> candidates;  // normalised, sorted, unique
  std::vector<std::string> stored;      // the `domains` entries as stored when read
};

std::optional<std::string> record_domain_of(const std::optional<std::string>& raw_json) {
  if (!raw_json) return std::nullopt;
  auto doc = json::parse(*raw_json);
  if (!doc || !doc->root.is_object()) return std::nullopt;
  const auto& obj = doc->root;
  auto first_string = [&](std::initializer_list<const char*> keys) -> std::optional<std::string> {
    for (const char* k : keys) {
      auto it = obj.find(k);
      if (it != obj.end() && it->is_string()) return it->get<std::string>();
    }
    return std::nullopt;
  };
  if (auto d = first_string({"domain", "Domain"}))
    if (auto clean = clean_record_domain(*d)) return clean;
  if (auto w = first_string({"website", "Website"})) return clean_record_domain(*w);
  return std::nullopt;
}

std::vector<std::string> stored_domain_list(const std::optional<std::string>& text) {
  if (!text) return {};
  auto v = json::from_text<std::vector<std::string>>(*text);
  return v ? std::move(*v) : std::vector<std::string>{};
}

struct ContactCounts {
  std::map<std::string, std::int64_t> per_account;
  std::map<std::string, std::int64_t> per_domain;
  std::map<std::string, std::vector<std::pair<std::string, std::int64_t>>> account_domains;

  std::int64_t on_account(const std::string& account, std::string_view x) const {
    std::int64_t n = 0;
    if (auto it = account_domains.find(account); it != account_domains.end())
      for (const auto& [d, c] : it->second)
        if (domain_belongs(d, x)) n += c;
    return n;
  }
  std::int64_t everywhere(std::string_view x) const {
    std::int64_t n = 0;
    for (const auto& [d, c] : per_domain)
      if (domain_belongs(d, x)) n += c;
    return n;
  }
};

StoreResult<std::vector<Holder>> examined_companies(const ValidatedStore& store, const std::string& system) {
  struct Account {
    std::int64_t company_id;
    std::string account_key;
    std::optional<std::string> raw_json, domains;
  };
  auto accounts = PARVIX_TRY(repo_detail::fetch_all<Account>(
      store,
      "SELECT DISTINCT c.id, SUBSTR(a.source_id, 1, 15), a.raw_json, CAST(c.domains AS TEXT)"
      " FROM external_records d"
      " JOIN external_records a ON a.source_system = d.source_system AND a.source_object = 'company'"
      "  AND a.source_id = d.associated_company_source_id"
      " JOIN companies c ON c.id = a.mapped_company_id"
      " WHERE d.source_system = ? AND d.source_object = 'deal' AND d.mapped_project_id IS NOT NULL",
      [](const Row& row) -> StoreResult<Account> {
        return Account{PARVIX_TRY(row.get<std::int64_t>(0)), PARVIX_TRY(row.get<std::string>(1)),
                       PARVIX_TRY(row.get<std::optional<std::string>>(2)),
                       PARVIX_TRY(row.get<std::optional<std::string>>(3))};
      },
      system));
  std::vector<Holder> out;
  for (auto& a : accounts) {
    Holder h{a.company_id, a.account_key, record_domain_of(a.raw_json), {}, stored_domain_list(a.domains)};
    auto rows = PARVIX_TRY(repo_detail::fetch_all<std::optional<std::string>>(
        store, "SELECT domain FROM company_domains WHERE company_id = ?",
        [](const Row& row) { return row.get<std::optional<std::string>>(0); }, a.company_id));
    std::set<std::string> cands;
    for (const auto& d : rows)
      if (d)
        if (auto n = filing_rules::norm(*d); !n.empty()) cands.insert(std::move(n));
    for (const auto& d : h.stored)
      if (auto n = filing_rules::norm(d); !n.empty()) cands.insert(std::move(n));
    h.candidates.assign(cands.begin(), cands.end());
    if (h.record_domain) {
      const auto& r = *h.record_domain;
      if (std::all_of(h.candidates.begin(), h.candidates.end(), [&](const std::string& d) { return related(d, r); }))
        continue;
    } else if (h.candidates.empty()) {
      continue;
    }
    out.push_back(std::move(h));
  }
  return out;
}

StoreResult<ContactCounts> contact_counts(const ValidatedStore& store, const std::string& system) {
  ContactCounts counts;
  auto conn = PARVIX_TRY(store.acquire());
  auto st = PARVIX_TRY(conn->prepare(
      "WITH contacts AS ("
      " SELECT SUBSTR(COALESCE(associated_company_source_id, ''), 1, 15) AS account,"
      "  CAST(CASE WHEN json_valid(raw_json) AND json_type(raw_json) = 'object'"
      "   THEN json_extract(raw_json, '$.Email') END AS TEXT) AS email"
      " FROM external_records WHERE source_system = ? AND source_object = 'contact')"
      " SELECT account, LOWER(SUBSTR(email, INSTR(email, '@') + 1)) AS domain, COUNT(*) FROM contacts"
      " WHERE INSTR(COALESCE(email, ''), '@') > 0 GROUP BY account, domain",
      system));
  PARVIX_TRY(st.for_each([&](const Row& row) -> StoreResult<void> {
    auto account = PARVIX_TRY(row.get<std::string>(0));
    auto domain = PARVIX_TRY(row.get<std::string>(1));
    auto n = PARVIX_TRY(row.get<std::int64_t>(2));
    counts.per_account[account] += n;
    counts.per_domain[domain] += n;
    counts.account_domains[account].emplace_back(domain, n);
    return {};
  }));
  return counts;
}

struct Release {
  std::string domain;
  std::string_view reason;
};

std::vector<Release> judge(const Holder& h, const ContactCounts& counts) {
  auto account_total = counts.per_account.contains(h.account_key) ? counts.per_account.at(h.account_key) : 0;
  bool enough = account_total > 2;
  bool record_foreign = false;
  if (h.record_domain) {
    auto everywhere = counts.everywhere(*h.record_domain);
    record_foreign = everywhere >= 1 && everywhere > 2 * counts.on_account(h.account_key, *h.record_domain);
  }
  std::vector<Release> out;
  for (const auto& d : h.candidates) {
    if (h.record_domain && related(d, *h.record_domain)) continue;
    if (enough) {
      auto on = counts.on_account(h.account_key, d);
      if (on == 0) out.push_back({d, kReleaseNoContact});
      else if (counts.everywhere(d) > 2 * on) out.push_back({d, kReleaseMostElsewhere});
    } else if (h.record_domain && !record_foreign) {
      out.push_back({d, kReleaseTooFewContacts});
    }
  }
  // Taking every domain away on the word of a record domain that itself
  // belongs elsewhere would leave the company with nothing it can trust.
  if (!out.empty() && out.size() == h.candidates.size() && record_foreign) out.clear();
  return out;
}

StoreResult<std::uint64_t> apply(Connection& conn, const Holder& h, const std::vector<Release>& releases,
                                 std::int64_t now) {
  std::set<std::string> gone;
  for (const auto& r : releases) gone.insert(r.domain);
  auto registrable = PARVIX_TRY(conn.query_optional<std::optional<std::string>>(
      "SELECT registrable_domain FROM companies WHERE id = ?", h.company_id));
  std::optional<std::string> kept_registrable = registrable ? *registrable : std::nullopt;
  if (kept_registrable && gone.contains(filing_rules::norm(*kept_registrable))) kept_registrable.reset();
  // The list as it stands now: a company mapped from two accounts may have
  // lost domains to the first account's judgement earlier in this run.
  auto current = PARVIX_TRY(conn.query_optional<std::optional<std::string>>(
      "SELECT CAST(domains AS TEXT) FROM companies WHERE id = ?", h.company_id));
  std::vector<std::string> kept;
  for (const auto& d : stored_domain_list(current ? *current : std::nullopt))
    if (!gone.contains(filing_rules::norm(d))) kept.push_back(d);
  PARVIX_TRY(conn.execute("UPDATE companies SET domains = ?, registrable_domain = ?, updated_at = ? WHERE id = ?",
                          json::to_compact(kept), kept_registrable, now, h.company_id));
  std::uint64_t count = 0;
  for (const auto& r : releases) {
    // Rows are matched through the same normalisation as the candidates, so a
    // row stored with a trailing dot goes too and is not judged again.
    PARVIX_TRY(conn.execute(
        "DELETE FROM company_domains WHERE company_id = ? AND RTRIM(LOWER(TRIM(domain)), '.') = ?", h.company_id,
        r.domain));
    PARVIX_TRY(conn.execute(
        "INSERT INTO crm_domain_releases (company_id, domain, record_domain, reason, released_at)"
        " VALUES (?, ?, ?, ?, ?) ON CONFLICT(company_id, domain) DO NOTHING",
        h.company_id, r.domain, h.record_domain, r.reason, now));
    spdlog::info("filing: released a domain the CRM does not support company_id={} domain={} reason={}", h.company_id,
                 r.domain, r.reason);
    ++count;
  }
  return count;
}

}  // namespace

std::optional<std::string> clean_record_domain(std::string_view text) {
  auto s = core::unicode::ascii_lower(core::unicode::trim(text));
  for (std::string_view scheme : {"https://", "http://"}) {
    if (s.starts_with(scheme)) {
      s.erase(0, scheme.size());
      break;
    }
  }
  if (auto cut = s.find_first_of("/?#"); cut != std::string::npos) s.resize(cut);
  if (auto port = s.find(':'); port != std::string::npos) s.resize(port);
  while (!s.empty() && s.back() == '.') s.pop_back();
  if (s.starts_with("www.")) s.erase(0, 4);
  if (s.empty() || s.find('.') == std::string::npos || s.front() == '.' || s.find("..") != std::string::npos)
    return std::nullopt;
  bool plain = std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
  if (!plain) return std::nullopt;
  if (std::find(kFreeMailDomains.begin(), kFreeMailDomains.end(), s) != kFreeMailDomains.end()) return std::nullopt;
  return s;
}

StoreResult<std::uint64_t> release_foreign_crm_company_domains(const ValidatedStore& store,
                                                               std::string_view source_system) {
  auto system = core::unicode::ascii_lower(core::unicode::trim(source_system));
  if (!filing_rules::env_on("PARVIX_CRM_FOREIGN_DOMAIN_RELEASE") || system != "salesforce") return 0;
  auto holders = PARVIX_TRY(examined_companies(store, system));
  if (holders.empty()) return 0;
  auto counts = PARVIX_TRY(contact_counts(store, system));
  auto now = repo_detail::unix_now(store);
  auto conn = PARVIX_TRY(store.acquire());
  auto tx = PARVIX_TRY(Transaction::begin(*conn));
  std::uint64_t released = 0;
  for (const auto& h : holders) {
    auto releases = judge(h, counts);
    if (releases.empty()) continue;
    released += PARVIX_TRY(apply(*conn, h, releases, now));
  }
  PARVIX_TRY(tx.commit());
  return released;
}

}  // namespace parvix::store
