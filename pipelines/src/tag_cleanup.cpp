// The one-time clean-up of weak automatic project tags.
#include "parvix/pipelines/tag_cleanup.hpp"

#include <algorithm>
#include <set>

#include <spdlog/spdlog.h>

#include "parvix/core/env.hpp"
#include "parvix/core/json.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/pipelines/project_identify_inputs.hpp"
#include "parvix/pipelines/project_identify_scoring.hpp"
#include "parvix/store/repo_identify_mail.hpp"
#include "parvix/store/repo_people.hpp"
#include "parvix/store/repo_project_tags.hpp"
#include "parvix/store/repo_projects.hpp"

namespace parvix::pipelines::tag_cleanup {

namespace {

namespace pi = project_identify;
namespace uni = core::unicode;

constexpr std::string_view kTranscriptReason = "identifier:weak_match";
constexpr std::string_view kEmailReason = "scan_identify_auto";

// What the clean-up scores against: the same inputs the processor builds.
struct Scope {
  std::vector<pi::ProjectInfo> projects;
  std::map<std::int64_t, std::size_t> index;  // project id → position
  pi::CompanyDomainList company_domains;
  core::SignalConfigs signals;
  double auto_assign_threshold = 0.9;
};

template <class T, class E>
std::expected<T, std::string> text_error(std::expected<T, E> r) {
  if (!r) return std::unexpected(r.error().text());
  if constexpr (std::is_void_v<T>) return {};
  else return std::move(*r);
}

std::expected<Scope, std::string> load_scope(const store::ValidatedStore& store) {
  auto projects = text_error(store::list_projects(store));
  if (!projects) return std::unexpected(projects.error());
  auto settings = text_error(store::get_project_identify_settings(store));
  if (!settings) return std::unexpected(settings.error());
  auto companies = text_error(pi::load_company_domain_list(store));
  if (!companies) return std::unexpected(companies.error());

  std::vector<std::int64_t> ids;
  for (const auto& p : *projects) ids.push_back(p.id);
  auto teams = store::get_team_member_emails_map(store, ids).value_or(std::map<std::int64_t, std::vector<std::string>>{});

  Scope scope;
  for (const auto& p : *projects) {
    auto team = teams.find(p.id);
    scope.index[p.id] = scope.projects.size();
    scope.projects.push_back(pi::project_info_for(p, team == teams.end() ? std::vector<std::string>{} : team->second));
  }
  scope.company_domains = std::move(*companies);
  scope.signals = settings->signals;
  scope.auto_assign_threshold = settings->auto_assign_threshold;
  return scope;
}

ProjectScoreBreakdown score(const Scope& scope, const pi::ProjectInfo& project, std::string_view subject,
                                std::string_view body, const std::vector<std::string>& domains,
                                const std::vector<std::string>& emails) {
  return pi::calculate_project_scores_with_config(project, subject, body, domains, emails, std::nullopt,
                                                  scope.company_domains, scope.signals);
}

ProjectRemovals& removals_of(CleanupSummary& summary, const pi::ProjectInfo& project) {
  auto [it, _] = summary.removed_by_project.try_emplace(project.project_id);
  it->second.project = project.name;
  return it->second;
}

std::expected<void, std::string> transcript_pass(const store::ValidatedStore& store, const Scope& scope,
                                                 CleanupSummary& summary) {
  struct Row {
    std::string doc_id;
    std::int64_t project_id;
    std::optional<std::string> text, participants, title;
  };
  std::vector<Row> rows;
  {
    auto conn = text_error(store.acquire());
    if (!conn) return std::unexpected(conn.error());
    auto st = text_error((*conn)->prepare(
        "SELECT tp.doc_id, tp.project_id, t.transcript_text, t.participants_json, "
        "json_extract(t.raw_json, '$.title') AS title FROM transcript_project_tags tp "
        "JOIN transcripts t ON t.doc_id = tp.doc_id WHERE tp.reason_code = ?1 AND tp.auto_tagged = 1",
        kTranscriptReason));
    if (!st) return std::unexpected(st.error());
    auto read = st->for_each([&](const store::Row& row) -> store::StoreResult<void> {
      Row r;
      r.doc_id = PARVIX_TRY(row.get<std::string>(0));
      r.project_id = PARVIX_TRY(row.get<std::int64_t>(1));
      auto opt = [&](int i) {
        auto v = row.get<std::optional<std::string>>(i);
        return v ? std::move(*v) : std::nullopt;
      };
      r.text = opt(2);
      r.participants = opt(3);
      r.title = opt(4);
      rows.push_back(std::move(r));
      return {};
    });
    if (!read) return std::unexpected(read.error().text());
  }
  for (const auto& r : rows) {
    ++summary.transcripts_checked;
    auto at = scope.index.find(r.project_id);
    if (at == scope.index.end()) continue;
    const auto& project = scope.projects[at->second];
    auto [emails, raw_domains] = participants_from_json(r.participants);
    // Company domains are registrable, so the participants' are compared in that form too.
    std::set<std::string> registrable;
    for (const auto& d : raw_domains) pi::insert_registrable_company_domain(d, registrable);
    std::vector<std::string> domains(registrable.begin(), registrable.end());
    auto b = score(scope, project, r.title.value_or(""), r.text.value_or(""), domains, emails);
    if (b.score >= pi::kCandidateMinScore) continue;
    ++summary.transcripts_removed;
    ++removals_of(summary, project).transcripts;
    auto conn = text_error(store.acquire());
    if (!conn) return std::unexpected(conn.error());
    auto del = text_error((*conn)->execute(
        "DELETE FROM transcript_project_tags WHERE doc_id = ?1 AND project_id = ?2 AND reason_code = ?3 "
        "AND auto_tagged = 1",
        r.doc_id, r.project_id, kTranscriptReason));
    if (!del) return std::unexpected(del.error());
  }
  return {};
}

std::expected<void, std::string> email_pass(const store::ValidatedStore& store, const Scope& scope,
                                            CleanupSummary& summary) {
  std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
  {
    auto conn = text_error(store.acquire());
    if (!conn) return std::unexpected(conn.error());
    auto st = text_error((*conn)->prepare(
        "SELECT email_id, project_id FROM email_project_tags WHERE reason_code = ?1 AND auto_tagged = 1",
        kEmailReason));
    if (!st) return std::unexpected(st.error());
    auto read = st->for_each([&](const store::Row& row) -> store::StoreResult<void> {
      auto email_id = PARVIX_TRY(row.get<std::int64_t>(0));
      auto project_id = PARVIX_TRY(row.get<std::optional<std::int64_t>>(1));
      // A row without a project names no tag to rescore.
      if (project_id) pairs.emplace_back(email_id, *project_id);
      return {};
    });
    if (!read) return std::unexpected(read.error().text());
  }
  if (pairs.empty()) return {};

  std::vector<std::int64_t> ids;
  for (const auto& [email_id, _] : pairs) ids.push_back(email_id);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  auto mails = text_error(store::get_emails_by_ids(store, ids));
  if (!mails) return std::unexpected(mails.error());
  std::map<std::int64_t, const store::MailScoringText*> by_id;
  for (const auto& m : *mails) by_id[m.id] = &m;

  for (const auto& [email_id, project_id] : pairs) {
    ++summary.emails_checked;
    auto at = scope.index.find(project_id);
    auto mail = by_id.find(email_id);
    if (at == scope.index.end() || mail == by_id.end()) continue;
    const auto& m = *mail->second;
    auto participants = pi::mail_participants(m.from_email, m.to_field, m.cc_field);

    std::vector<ProjectScoreBreakdown> kept;
    for (const auto& project : scope.projects) {
      auto b = score(scope, project, m.subject.value_or(""), m.body, participants.domains, participants.emails);
      if (pi::is_candidate(b)) kept.push_back(std::move(b));
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.score > b.score; });
    bool stays = false;
    if (!kept.empty() && kept.front().project_id == project_id) {
      double s1 = kept.front().score;
      double s2 = kept.size() > 1 ? kept[1].score : 0.0;
      stays = std::clamp(s1 + 0.5 * (s1 - s2), 0.0, 1.0) >= scope.auto_assign_threshold;
    }
    if (stays) continue;

    ++summary.emails_removed;
    ++removals_of(summary, scope.projects[at->second]).emails;
    auto conn = text_error(store.acquire());
    if (!conn) return std::unexpected(conn.error());
    auto del = text_error((*conn)->execute(
        "DELETE FROM email_project_tags WHERE email_id = ?1 AND project_id = ?2 AND reason_code = ?3 "
        "AND auto_tagged = 1",
        email_id, project_id, kEmailReason));
    if (!del) return std::unexpected(del.error());
  }
  return {};
}

}  // namespace

bool skipped_by_env() {
  auto v = core::env::read_normalized("PARVIX_TAG_CLEANUP");
  return v && (*v == "0" || *v == "false" || *v == "off");
}

std::pair<std::vector<std::string>, std::vector<std::string>> participants_from_json(
    const std::optional<std::string>& json) {
  std::set<std::string> emails;
  std::set<std::string> domains;
  if (json) {
    auto doc = core::json::parse(*json);
    if (doc && doc->root.is_array()) {
      for (const auto& item : doc->root) {
        if (!item.is_object()) continue;
        auto it = item.find("email");
        if (it == item.end() || !it->is_string()) continue;
        auto address = uni::ascii_lower(uni::trim(it->get<std::string>()));
        auto at = address.rfind('@');
        if (at == std::string::npos) continue;
        domains.insert(address.substr(at + 1));
        emails.insert(std::move(address));
      }
    }
  }
  return {{emails.begin(), emails.end()}, {domains.begin(), domains.end()}};
}

std::expected<CleanupSummary, std::string> run(const store::ValidatedStore& store) {
  auto scope = load_scope(store);
  if (!scope) return std::unexpected(scope.error());
  CleanupSummary summary;
  if (auto r = transcript_pass(store, *scope, summary); !r) return std::unexpected(r.error());
  if (auto r = email_pass(store, *scope, summary); !r) return std::unexpected(r.error());
  return summary;
}

void run_once(const store::ValidatedStore& store) {
  if (skipped_by_env()) {
    spdlog::info("tag_cleanup: PARVIX_TAG_CLEANUP=0 — skipping");
    return;
  }
  auto done = store.app_migration_run_exists(kMarker);
  if (!done) {
    spdlog::warn("tag_cleanup: marker check failed: {}", done.error().text());
    return;
  }
  if (*done) return;
  auto summary = run(store);
  if (!summary) {
    spdlog::warn("tag_cleanup: failed, will retry next boot: {}", summary.error());
    return;
  }
  if (auto r = store.record_app_migration_run(kMarker, kMarkerAction); !r)
    spdlog::warn("tag_cleanup: marker write failed: {}", r.error().text());
  spdlog::info(
      "tag_cleanup: short-name substring tags cleaned transcripts_checked={} transcripts_removed={} "
      "emails_checked={} emails_removed={}",
      summary->transcripts_checked, summary->transcripts_removed, summary->emails_checked, summary->emails_removed);
  for (const auto& [project_id, r] : summary->removed_by_project)
    spdlog::info("tag_cleanup: removed project_id={} project={} transcripts={} emails={}", project_id, r.project,
                 r.transcripts, r.emails);
}

}  // namespace parvix::pipelines::tag_cleanup
