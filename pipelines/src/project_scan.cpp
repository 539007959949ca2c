// The project scan and its background tasks.
#include "parvix/pipelines/project_scan.hpp"

#include <algorithm>
#include <set>
#include <vector>

#include <spdlog/spdlog.h>

#include "parvix/core/json.hpp"
#include "parvix/pipelines/project_identify_inputs.hpp"
#include "parvix/pipelines/project_identify_scoring.hpp"
#include "parvix/store/mail_list.hpp"
#include "parvix/store/repo_identify_mail.hpp"
#include "parvix/store/repo_people.hpp"
#include "parvix/store/repo_project_tags.hpp"
#include "parvix/store/repo_projects.hpp"
#include "parvix/store/scans.hpp"

namespace parvix::pipelines::project_scan {

namespace {

namespace pi = project_identify;

constexpr std::size_t kBatch = 50;
constexpr std::int64_t kYearSeconds = 31'536'000;
constexpr double kReasonMinWeighted = 0.05;

template <class T, class E>
std::expected<T, std::string> text_error(std::expected<T, E> r) {
  if constexpr (std::is_same_v<E, std::string>) {
    return r;
  } else {
    if (!r) return std::unexpected(r.error().text());
    if constexpr (std::is_void_v<T>) return {};
    else return std::move(*r);
  }
}

// Passes a failure up as its text; the value of a success.
#define SCAN_TRY(expr)                                            \
  ({                                                              \
    auto scan_try_r = text_error(expr);                           \
    if (!scan_try_r) return std::unexpected(scan_try_r.error());  \
    std::move(*scan_try_r);                                       \
  })
// The same for an operation without a value.
#define SCAN_CHECK(expr)                                          \
  do {                                                            \
    auto scan_try_r = text_error(expr);                           \
    if (!scan_try_r) return std::unexpected(scan_try_r.error());  \
  } while (0)

std::expected<std::vector<std::int64_t>, std::string> ids_in_scope(const store::ValidatedStore& store,
                                                                   const ScanScope& scope, std::int64_t now) {
  switch (scope.kind) {
    case ScanScope::Kind::AllEmails: return text_error(store::list_all_email_ids(store));
    case ScanScope::Kind::TimeRange: return text_error(store::list_email_ids_between(store, scope.start_ts, scope.end_ts));
    case ScanScope::Kind::LastYear: return text_error(store::list_email_ids_since(store, now - kYearSeconds));
  }
  return std::vector<std::int64_t>{};
}

std::string reason_codes_json(const ProjectScoreBreakdown& b) {
  std::vector<std::string> names;
  for (const auto& s : b.signals)
    if (s.weighted_score >= kReasonMinWeighted) names.push_back(s.signal_name);
  return core::json::to_compact(names);
}

std::optional<std::string> evidence_json(const ProjectScoreBreakdown& b) {
  std::vector<std::string> all;
  for (const auto& s : b.signals) all.insert(all.end(), s.evidence_snippets.begin(), s.evidence_snippets.end());
  if (all.empty()) return std::nullopt;
  return core::json::to_compact(all);
}

}  // namespace

std::expected<ScanScope, std::string> read_scan_scope(std::string_view json) {
  auto doc = core::json::parse(json);
  if (!doc || !doc->root.is_object()) return std::unexpected("Invalid scan scope");
  const auto& root = doc->root;
  auto type = root.find("type");
  if (type == root.end() || !type->is_string()) return std::unexpected("Invalid scan scope");
  ScanScope scope;
  auto t = type->get<std::string>();
  if (t == "all_emails") {
    scope.kind = ScanScope::Kind::AllEmails;
  } else if (t == "last_year") {
    scope.kind = ScanScope::Kind::LastYear;
  } else if (t == "time_range") {
    auto start = root.find("start_ts");
    auto end = root.find("end_ts");
    if (start == root.end() || end == root.end() || !start->is_number_integer() || !end->is_number_integer())
      return std::unexpected("Invalid scan scope");
    scope.kind = ScanScope::Kind::TimeRange;
    scope.start_ts = start->get<std::int64_t>();
    scope.end_ts = end->get<std::int64_t>();
  } else {
    return std::unexpected("Invalid scan scope");
  }
  return scope;
}

std::expected<ScanOutcome, std::string> run_scan(const store::ValidatedStore& store, std::string_view scan_id,
                                                 std::int64_t project_id, const ScanScope& scope,
                                                 std::stop_token stop, const ScanHooks& hooks) {
  auto projects = SCAN_TRY(store::list_projects(store));
  auto project = std::find_if(projects.begin(), projects.end(), [&](const auto& p) { return p.id == project_id; });
  if (project == projects.end()) return std::unexpected("Project not found");

  // The same inputs the identification processor scores with.
  std::vector<std::int64_t> one{project_id};
  auto teams = store::get_team_member_emails_map(store, one).value_or(std::map<std::int64_t, std::vector<std::string>>{});
  auto info = pi::project_info_for(*project, teams.contains(project_id) ? teams.at(project_id) : std::vector<std::string>{});
  auto settings = SCAN_TRY(store::get_project_identify_settings(store));
  auto companies = SCAN_TRY(pi::load_company_domain_list(store));

  const auto now = store.clock().unix_seconds();
  auto ids = SCAN_TRY(ids_in_scope(store, scope, now));
  const auto total = static_cast<std::int32_t>(ids.size());
  SCAN_CHECK(store::update_project_identify_scan_status(store, scan_id, "running", 0, total, now, std::nullopt,
                                                      std::nullopt));

  std::int32_t processed = 0;
  for (std::size_t start = 0; start < ids.size(); start += kBatch) {
    if (stop.stop_requested()) return ScanOutcome::Cancelled;
    auto batch = std::span<const std::int64_t>(ids).subspan(start, std::min(kBatch, ids.size() - start));
    auto mails = SCAN_TRY(store::get_emails_by_ids(store, batch));
    std::set<std::string> threads;
    for (const auto& m : mails)
      if (m.thread_id) threads.insert(*m.thread_id);
    std::vector<std::string> thread_ids(threads.begin(), threads.end());
    auto thread_projects = SCAN_TRY(store::thread_projects(store, thread_ids));

    for (const auto& m : mails) {
      if (stop.stop_requested()) return ScanOutcome::Cancelled;
      auto participants = pi::mail_participants(m.from_email, m.to_field, m.cc_field);
      std::optional<std::int64_t> thread_project;
      if (m.thread_id)
        if (auto it = thread_projects.find(*m.thread_id); it != thread_projects.end()) thread_project = it->second;
      auto b = pi::calculate_project_scores_with_config(info, m.subject.value_or(""), m.body, participants.domains,
                                                        participants.emails, thread_project, companies,
                                                        settings.signals);
      if (!pi::is_candidate(b)) continue;
      auto conn = SCAN_TRY(store.acquire());
      SCAN_CHECK(conn->execute(
          "INSERT OR IGNORE INTO project_identify_scan_results (scan_id, email_id, score, confidence, "
          "reason_codes_json, evidence_json, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
          scan_id, m.id, b.score, b.confidence, reason_codes_json(b), evidence_json(b),
          store.clock().unix_seconds()));
    }
    processed += static_cast<std::int32_t>(batch.size());
    SCAN_CHECK(store::update_project_identify_scan_status(store, scan_id, "running", processed, total, std::nullopt,
                                                        std::nullopt, std::nullopt));
    if (hooks.after_batch) hooks.after_batch(processed, stop);
  }
  if (stop.stop_requested()) return ScanOutcome::Cancelled;
  SCAN_CHECK(store::update_project_identify_scan_status(store, scan_id, "completed", processed, total, std::nullopt,
                                                      store.clock().unix_seconds(), std::nullopt));
  return ScanOutcome::Completed;
}

ProjectScanManager::ProjectScanManager(store::ValidatedStore store, ScanHooks hooks)
    : store_(std::move(store)), hooks_(std::move(hooks)) {}

ProjectScanManager::~ProjectScanManager() {
  std::map<std::string, std::shared_ptr<Task>> all;
  {
    std::lock_guard lock(mu_);
    all.swap(running_);
  }
  for (auto& [_, task] : all) task->thread.request_stop();
  for (auto& [_, task] : all)
    if (task->thread.joinable()) task->thread.join();
  std::lock_guard lock(mu_);
  for (auto& [_, task] : finished_)
    if (task->thread.joinable()) task->thread.join();
}

void ProjectScanManager::start_scan(const std::string& scan_id, std::int64_t project_id, const ScanScope& scope) {
  std::lock_guard lock(mu_);
  for (auto& [_, task] : finished_)
    if (task->thread.joinable()) task->thread.join();
  finished_.clear();
  if (running_.contains(scan_id)) return;  // a scan id runs once at a time
  auto task = std::make_shared<Task>();
  running_[scan_id] = task;
  task->thread = std::jthread([this, scan_id, project_id, scope](std::stop_token stop) {
    auto outcome = run_scan(store_, scan_id, project_id, scope, stop, hooks_);
    if (!outcome) {
      spdlog::error("Project scan failed scan_id={} error={}", scan_id, outcome.error());
      (void)store::update_project_identify_scan_status(store_, scan_id, "failed", 0, 0, std::nullopt, std::nullopt,
                                                       outcome.error());
    }
    finish(scan_id);
  });
}

void ProjectScanManager::finish(const std::string& scan_id) {
  std::lock_guard lock(mu_);
  auto it = running_.find(scan_id);
  if (it == running_.end()) return;  // taken out by a cancel, which joins it
  finished_[scan_id] = std::move(it->second);
  running_.erase(it);
}

bool ProjectScanManager::cancel_scan(const std::string& scan_id) {
  std::shared_ptr<Task> task;
  {
    std::lock_guard lock(mu_);
    auto it = running_.find(scan_id);
    if (it == running_.end()) return false;
    task = std::move(it->second);
    running_.erase(it);
  }
  task->thread.request_stop();
  if (task->thread.joinable()) task->thread.join();
  return true;
}

bool ProjectScanManager::is_running(const std::string& scan_id) const {
  std::lock_guard lock(mu_);
  return running_.contains(scan_id);
}

}  // namespace parvix::pipelines::project_scan
