#pragma once
// The one-call summary of a project's page and the stream of Graph B actions
// and issues behind its recent activity.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/json.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

struct SentimentSummary {
  std::uint32_t positive = 0;
  std::uint32_t negative = 0;
  std::uint32_t neutral = 0;
  std::uint32_t mixed = 0;
  std::string dominant = "No data";

  static constexpr std::string_view json_name = "SentimentSummary";
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const SentimentSummary&) const = default;
};

// A project member, or a team member with a negative id (minus its row id).
struct ProjectPerson {
  std::int64_t person_id = 0;
  std::string name;
  std::string email;
  std::optional<std::string> role;
  std::optional<std::string> title;
  std::optional<std::string> company_name;
  bool is_external = true;
  std::optional<double> confidence;

  static constexpr std::string_view json_name = "ProjectPerson";
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const ProjectPerson&) const = default;
};

struct ProjectIssue {
  std::int64_t id = 0;
  std::int64_t email_id = 0;
  std::string issue_text;
  std::optional<std::string> friendly_description;
  std::optional<std::string> severity;
  std::string status = "open";
  std::optional<std::string> email_subject;
  std::int64_t created_at = 0;

  static constexpr std::string_view json_name = "ProjectIssue";
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const ProjectIssue&) const = default;
};

struct ProjectDecision {
  std::int64_t id = 0;
  std::int64_t email_id = 0;
  std::string action_text;
  std::optional<std::string> friendly_description;
  std::optional<std::string> owner;
  std::optional<std::string> deadline;
  std::string status = "pending";
  std::optional<std::string> email_subject;
  std::int64_t created_at = 0;

  static constexpr std::string_view json_name = "ProjectDecision";
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const ProjectDecision&) const = default;
};

struct ProjectPulse {
  std::int64_t id = 0;
  std::int64_t project_id = 0;
  std::string pulse_text;
  std::optional<std::string> model_id;
  std::int64_t generated_at = 0;

  static constexpr std::string_view json_name = "ProjectPulse";
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const ProjectPulse&) const = default;
};

// One row of the activity stream. Actions and issues come from two tables
// whose ids overlap, so an action's id is doubled (even) and an issue's is
// doubled plus one (odd); issues carry the category "issue".
struct GraphBActionRow {
  std::int64_t id = 0;
  std::int64_t email_id = 0;
  std::optional<std::string> email_subject;
  std::string action_text;
  std::optional<std::string> friendly_description;
  std::optional<std::string> owner;
  std::optional<std::string> deadline;
  std::optional<std::string> category;
  std::optional<double> llm_confidence;
  std::int64_t created_at = 0;

  static constexpr std::string_view json_name = "GraphBActionRow";
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const GraphBActionRow&) const = default;
};

struct ProjectDashboard {
  SentimentSummary sentiment_summary;
  std::uint32_t open_issues_count = 0;
  std::uint32_t pending_actions_count = 0;
  std::uint32_t total_emails = 0;
  std::vector<ProjectPerson> key_people;
  std::vector<ProjectIssue> top_issues;
  std::vector<ProjectDecision> top_decisions;
  std::vector<GraphBActionRow> recent_activity;
  std::optional<ProjectPulse> pulse;

  static constexpr std::string_view json_name = "ProjectDashboard";
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const ProjectDashboard&) const = default;
};

// The nine parts read together; the first failure (activity stream first,
// then in the record's key order) fails the whole dashboard.
StoreResult<ProjectDashboard> get_project_dashboard(const ValidatedStore& store, std::int64_t project_id);

// Pending actions and all issues, newest first; every mail's when no project
// is given.
StoreResult<std::vector<GraphBActionRow>> list_activity_stream(const ValidatedStore& store,
                                                               std::optional<std::int64_t> project_id);

StoreResult<SentimentSummary> get_project_sentiment_summary(const ValidatedStore& store, std::int64_t project_id);
StoreResult<std::vector<ProjectPerson>> get_project_people(const ValidatedStore& store, std::int64_t project_id,
                                                           std::uint32_t limit);
// Open issues whose ledger topic is not mitigated or stale, one per topic,
// the most severe and newest first.
StoreResult<std::vector<ProjectIssue>> get_project_issue_summary(const ValidatedStore& store,
                                                                 std::int64_t project_id, std::uint32_t limit);
StoreResult<std::vector<ProjectDecision>> get_project_decision_summary(const ValidatedStore& store,
                                                                       std::int64_t project_id, std::uint32_t limit);
// Distinct topics of open issues on the project's non-automated mail of the
// last 60 days.
StoreResult<std::uint32_t> count_project_open_issues(const ValidatedStore& store, std::int64_t project_id);
StoreResult<std::uint32_t> count_project_pending_actions(const ValidatedStore& store, std::int64_t project_id);
StoreResult<std::optional<ProjectPulse>> get_project_pulse(const ValidatedStore& store, std::int64_t project_id);

}  // namespace parvix::store
