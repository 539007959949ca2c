#include "parvix/core/projects.hpp"

#include "parvix/core/unicode.hpp"

namespace parvix::core {

namespace {

// Reads a kind that is either a plain word or {"Other": "<text>"}. A plain kind
// handed over already parsed may also come as {"<word>": null}.
template <class T>
CoreResult<T> read_kind_with_other(const json::Value& v, const json::ReadContext& ctx) {
  using Kind = typename T::Kind;
  if (v.is_string()) {
    auto kind = json::enum_from_word<Kind>(v.get_ref<const std::string&>());
    if (!kind) return std::unexpected(kind.error());
    if (*kind == Kind::Other) return json::fail("invalid type: unit variant, expected newtype variant");
    return T::plain(*kind);
  }
  if (v.is_object()) {
    if (v.size() != 1) return json::fail("invalid value: map, expected map with a single key");
    auto it = v.begin();
    auto kind = json::enum_from_word<Kind>(it.key());
    if (!kind) return std::unexpected(kind.error());
    if (*kind == Kind::Other) {
      if (!it.value().is_string()) return json::invalid_type(it.value(), "a string");
      return T::make_other(it.value().template get<std::string>());
    }
    if (ctx.source != json::Source::Parsed) return json::invalid_type(v, "variant identifier");
    if (!it.value().is_null()) return json::invalid_type(it.value(), "unit variant");
    return T::plain(*kind);
  }
  return json::invalid_type(v, "variant identifier");
}

template <class T>
json::Ordered write_kind_with_other(const T& t) {
  if (t.kind == T::Kind::Other) {
    json::Ordered out = json::Ordered::object();
    out["Other"] = t.other;
    return out;
  }
  return json::Ordered(std::string(json::enum_word(t.kind)));
}

// The stored word in its written spelling or all in lower case.
template <json::TabledEnum E>
std::optional<E> word_either_case(std::string_view text) {
  for (const auto& e : json::EnumTable<E>::entries)
    if (text == e.word || text == unicode::ascii_lower(e.word)) return e.value;
  return std::nullopt;
}

}  // namespace

void Project::read_json(json::ObjectReader& r) {
  r.required("id", id)
      .required("name", name)
      .optional("description", description)
      .optional("short_name", short_name)
      .required("code", code)
      .optional("start_date", start_date)
      .optional("end_date", end_date)
      .required("status", status)
      .required("project_type", project_type)
      .optional("project_subtype", project_subtype)
      .optional("company_id", company_id)
      .required("aliases", aliases)
      .optional("external_source", external_source)
      .optional("user_instructions", user_instructions)
      .required("created_at", created_at)
      .required("updated_at", updated_at);
}

void Project::write_json(json::ObjectWriter& w) const {
  w.field("id", id)
      .field("name", name)
      .field("description", description)
      .field("short_name", short_name)
      .field("code", code)
      .field("start_date", start_date)
      .field("end_date", end_date)
      .field("status", status)
      .field("project_type", project_type)
      .field("project_subtype", project_subtype)
      .field("company_id", company_id)
      .field("aliases", aliases)
      .field("external_source", external_source)
      .field("user_instructions", user_instructions)
      .field("created_at", created_at)
      .field("updated_at", updated_at);
}

void Company::read_json(json::ObjectReader& r) {
  r.required("id", id)
      .required("name", name)
      .optional("description", description)
      .required("domains", domains)
      .required("type", type)
      .required("status", status)
      .optional("external_source", external_source)
      .required("created_at", created_at)
      .required("updated_at", updated_at);
}

void Company::write_json(json::ObjectWriter& w) const {
  w.field("id", id)
      .field("name", name)
      .field("description", description)
      .field("domains", domains)
      .field("type", type)
      .field("status", status)
      .field("external_source", external_source)
      .field("created_at", created_at)
      .field("updated_at", updated_at);
}

void ProjectTeamMember::read_json(json::ObjectReader& r) {
  r.required("id", id)
      .required("project_id", project_id)
      .required("name", name)
      .required("email", email)
      .required("role_type", role_type)
      .required("created_at", created_at)
      .required("updated_at", updated_at);
}

void ProjectTeamMember::write_json(json::ObjectWriter& w) const {
  w.field("id", id)
      .field("project_id", project_id)
      .field("name", name)
      .field("email", email)
      .field("role_type", role_type)
      .field("created_at", created_at)
      .field("updated_at", updated_at);
}

void TeamMemberInput::read_json(json::ObjectReader& r) {
  r.required("name", name).required("email", email).required("role_type", role_type);
}

void TeamMemberInput::write_json(json::ObjectWriter& w) const {
  w.field("name", name).field("email", email).field("role_type", role_type);
}

void ProjectWithTeam::write_json(json::ObjectWriter& w) const {
  project.write_json(w);
  w.field("team", team).field("team_count", static_cast<std::int64_t>(team.size()));
}

std::string project_status_column(ProjectStatus status) { return std::string(json::enum_word(status)); }

namespace {
// A column's JSON form, read like a value handed over already parsed, so the
// one-key object with a null value ({"Completed":null}) reads as well.
template <class T>
std::optional<T> column_json(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return std::nullopt;
  auto v = json::read_value<T>(doc->root, json::Source::Parsed);
  if (!v) return std::nullopt;
  return std::move(*v);
}
}  // namespace

ProjectStatus project_status_from_column(std::string_view text) {
  if (auto s = column_json<ProjectStatus>(text)) return *s;
  return word_either_case<ProjectStatus>(unicode::trim(text)).value_or(ProjectStatus::Active);
}

std::string project_type_column(const ProjectType& type) {
  if (type.kind == ProjectType::Kind::Other) return json::to_compact(type);
  return std::string(json::enum_word(type.kind));
}

ProjectType project_type_from_column(std::string_view text) {
  if (auto t = column_json<ProjectType>(text)) return std::move(*t);
  auto kind = word_either_case<ProjectType::Kind>(unicode::trim(text));
  if (!kind || *kind == ProjectType::Kind::Other) return ProjectType::plain(ProjectType::Kind::Project);
  return ProjectType::plain(*kind);
}

std::string company_type_column(const CompanyType& type) { return json::to_compact(type); }

CompanyType company_type_from_column(std::string_view text) {
  if (auto t = column_json<CompanyType>(text)) return std::move(*t);
  return CompanyType::make_other("unknown");
}

std::string string_list_column(const std::vector<std::string>& items) { return json::to_compact(items); }

std::vector<std::string> string_list_from_column(std::string_view text) {
  auto list = json::from_text<std::vector<std::string>>(text);
  return list ? std::move(*list) : std::vector<std::string>{};
}

std::string_view team_role_column(TeamRoleType role) { return json::enum_word(role); }

TeamRoleType team_role_from_column(std::string_view text) {
  std::string_view t = unicode::trim(text);
  while (!t.empty() && t.front() == '"') t.remove_prefix(1);
  while (!t.empty() && t.back() == '"') t.remove_suffix(1);
  return t == "external" ? TeamRoleType::External : TeamRoleType::Internal;
}

}  // namespace parvix::core

namespace parvix::core::json {

CoreResult<ProjectType> Codec<ProjectType>::read(const Value& v, const ReadContext& ctx) {
  return read_kind_with_other<ProjectType>(v, ctx);
}

Ordered Codec<ProjectType>::write(const ProjectType& t) { return write_kind_with_other(t); }

CoreResult<CompanyType> Codec<CompanyType>::read(const Value& v, const ReadContext& ctx) {
  return read_kind_with_other<CompanyType>(v, ctx);
}

Ordered Codec<CompanyType>::write(const CompanyType& t) { return write_kind_with_other(t); }

}  // namespace parvix::core::json
