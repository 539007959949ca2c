#pragma once
// Projects, companies and project team members: the records the store, the
// pipelines and the workspace commands pass around, with their JSON forms and
// the text forms the store keeps in its columns.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/json.hpp"

namespace parvix::core {

enum class ProjectStatus : std::uint8_t { Active, Paused, Completed, Archived };

// The kind of a project: five plain kinds, or Other with the user's own word.
struct ProjectType {
  enum class Kind : std::uint8_t { Deal, Matter, IT, Opportunity, Project, Other };
  Kind kind = Kind::Project;
  std::string other;  // the kind's text; used only when kind is Other

  static ProjectType plain(Kind k) { return ProjectType{k, {}}; }
  static ProjectType make_other(std::string text) { return ProjectType{Kind::Other, std::move(text)}; }
  bool operator==(const ProjectType&) const = default;
};

// What a company is to the user: four plain types, or Other with a text.
struct CompanyType {
  enum class Kind : std::uint8_t { Customer, Vendor, Department, Internal, Other };
  Kind kind = Kind::Customer;
  std::string other;  // used only when kind is Other

  static CompanyType plain(Kind k) { return CompanyType{k, {}}; }
  static CompanyType make_other(std::string text) { return CompanyType{Kind::Other, std::move(text)}; }
  bool operator==(const CompanyType&) const = default;
};

struct Project {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> short_name;
  std::string code;
  std::optional<std::int64_t> start_date;
  std::optional<std::int64_t> end_date;
  ProjectStatus status = ProjectStatus::Active;
  ProjectType project_type;
  std::optional<std::string> project_subtype;
  std::optional<std::int64_t> company_id;
  std::vector<std::string> aliases;
  std::optional<std::string> external_source;
  std::optional<std::string> user_instructions;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;

  static constexpr std::string_view json_name = "Project";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
  bool operator==(const Project&) const = default;
};

struct Company {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> description;
  std::vector<std::string> domains;
  CompanyType type;
  std::string status;
  std::optional<std::string> external_source;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;

  static constexpr std::string_view json_name = "Company";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
  bool operator==(const Company&) const = default;
};

// Which side of the deal a team member is on.
enum class TeamRoleType : std::uint8_t { Internal, External };

// A member of a project's user-managed deal team.
struct ProjectTeamMember {
  std::int64_t id = 0;
  std::int64_t project_id = 0;
  std::string name;
  std::string email;
  TeamRoleType role_type = TeamRoleType::Internal;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;

  static constexpr std::string_view json_name = "ProjectTeamMember";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
  bool operator==(const ProjectTeamMember&) const = default;
};

// One member of a deal team as the window sends it when it replaces the team.
struct TeamMemberInput {
  std::string name;
  std::string email;
  TeamRoleType role_type = TeamRoleType::Internal;

  static constexpr std::string_view json_name = "TeamMemberInput";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
  bool operator==(const TeamMemberInput&) const = default;
};

// A project with its deal team: the project's keys, then `team` and `team_count`.
struct ProjectWithTeam {
  Project project;
  std::vector<ProjectTeamMember> team;

  void write_json(json::ObjectWriter& w) const;
};

// ---------------------------------------------------------------------------
// Column forms used by the store. Writers give the text to store; readers never
// fail and fall back as noted.

// "Active", "Paused", … ; reading tries the JSON form, then the trimmed word in
// its written or lower-case spelling; anything else is Active.
std::string project_status_column(ProjectStatus status);
ProjectStatus project_status_from_column(std::string_view text);

// The plain word, or {"Other":"…"} for Other; reading tries the JSON form, then
// the trimmed word in its written or lower-case spelling ("IT" or "it");
// anything else is Project.
std::string project_type_column(const ProjectType& type);
ProjectType project_type_from_column(std::string_view text);

// The JSON form ("\"Customer\"" or {"Other":"…"}); a text that does not read is
// Other("unknown").
std::string company_type_column(const CompanyType& type);
CompanyType company_type_from_column(std::string_view text);

// JSON arrays of strings (project aliases, company domains); a text that is not
// such an array gives an empty list.
std::string string_list_column(const std::vector<std::string>& items);
std::vector<std::string> string_list_from_column(std::string_view text);

// "internal" or "external"; reading trims white space and surrounding double
// quotes, and only "external" exactly gives External.
std::string_view team_role_column(TeamRoleType role);
TeamRoleType team_role_from_column(std::string_view text);

}  // namespace parvix::core

namespace parvix::core::json {

template <>
struct EnumTable<ProjectStatus> {
  static constexpr std::string_view name = "ProjectStatus";
  static constexpr std::array<EnumEntry<ProjectStatus>, 4> entries{{
      {ProjectStatus::Active, "Active", "Active"},
      {ProjectStatus::Paused, "Paused", "Paused"},
      {ProjectStatus::Completed, "Completed", "Completed"},
      {ProjectStatus::Archived, "Archived", "Archived"},
  }};
};

template <>
struct EnumTable<ProjectType::Kind> {
  static constexpr std::string_view name = "ProjectType";
  static constexpr std::array<EnumEntry<ProjectType::Kind>, 6> entries{{
      {ProjectType::Kind::Deal, "Deal", "Deal"},
      {ProjectType::Kind::Matter, "Matter", "Matter"},
      {ProjectType::Kind::IT, "IT", "IT"},
      {ProjectType::Kind::Opportunity, "Opportunity", "Opportunity"},
      {ProjectType::Kind::Project, "Project", "Project"},
      {ProjectType::Kind::Other, "Other", "Other"},
  }};
};

template <>
struct EnumTable<CompanyType::Kind> {
  static constexpr std::string_view name = "CompanyType";
  static constexpr std::array<EnumEntry<CompanyType::Kind>, 5> entries{{
      {CompanyType::Kind::Customer, "Customer", "Customer"},
      {CompanyType::Kind::Vendor, "Vendor", "Vendor"},
      {CompanyType::Kind::Department, "Department", "Department"},
      {CompanyType::Kind::Internal, "Internal", "Internal"},
      {CompanyType::Kind::Other, "Other", "Other"},
  }};
};

template <>
struct EnumTable<TeamRoleType> {
  static constexpr std::string_view name = "TeamRoleType";
  static constexpr std::array<EnumEntry<TeamRoleType>, 2> entries{{
      {TeamRoleType::Internal, "internal", "Internal"},
      {TeamRoleType::External, "external", "External"},
  }};
};

// A plain kind is its word; Other is {"Other": "<text>"}.
template <>
struct Codec<ProjectType> {
  static CoreResult<ProjectType> read(const Value& v, const ReadContext& ctx);
  static Ordered write(const ProjectType& t);
};

template <>
struct Codec<CompanyType> {
  static CoreResult<CompanyType> read(const Value& v, const ReadContext& ctx);
  static Ordered write(const CompanyType& t);
};

}  // namespace parvix::core::json
