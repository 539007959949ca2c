// Shared connector records: credential kinds, sync run rows, resolved matters.
#include "parvix/store/connector_records.hpp"

#include <fmt/format.h>

namespace parvix::store {

namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::expected<AuthKind, std::string> auth_kind_from_str(std::string_view text) {
  auto lower = ascii_lower(text);
  if (lower == "oauth") return AuthKind::OAuth;
  if (lower == "api_key") return AuthKind::ApiKey;
  return std::unexpected(fmt::format("Unknown auth kind: {}", text));
}

std::string_view auth_kind_name(AuthKind kind) { return kind == AuthKind::OAuth ? "OAuth" : "ApiKey"; }

AuthKind auth_kind_from_column(std::string_view text) { return auth_kind_from_str(text).value_or(AuthKind::ApiKey); }

void SyncRun::read_json(core::json::ObjectReader& r) {
  r.required("id", id)
      .required("connector_id", connector_id)
      .required("trigger_source", trigger_source)
      .required("status", status)
      .required("started_at", started_at)
      .optional("completed_at", completed_at)
      .optional("duration_ms", duration_ms)
      .required("records_imported", records_imported)
      .required("records_processed", records_processed)
      .required("records_skipped", records_skipped)
      .required("records_failed", records_failed)
      .required("outbound_created", outbound_created)
      .required("outbound_updated", outbound_updated)
      .required("outbound_failed", outbound_failed)
      .required("is_delta", is_delta)
      .optional("warnings_json", warnings_json)
      .optional("error_message", error_message)
      .optional("pass_breakdown_json", pass_breakdown_json);
}

void SyncRun::write_json(core::json::ObjectWriter& w) const {
  w.field("id", id)
      .field("connector_id", connector_id)
      .field("trigger_source", trigger_source)
      .field("status", status)
      .field("started_at", started_at)
      .field("completed_at", completed_at)
      .field("duration_ms", duration_ms)
      .field("records_imported", records_imported)
      .field("records_processed", records_processed)
      .field("records_skipped", records_skipped)
      .field("records_failed", records_failed)
      .field("outbound_created", outbound_created)
      .field("outbound_updated", outbound_updated)
      .field("outbound_failed", outbound_failed)
      .field("is_delta", is_delta)
      .field("warnings_json", warnings_json)
      .field("error_message", error_message)
      .field("pass_breakdown_json", pass_breakdown_json);
}

void ResolvedClioMatter::read_json(core::json::ObjectReader& r) {
  r.required("matter_id", matter_id)
      .optional("matter_name", matter_name)
      .optional("status", status)
      .optional("stage", stage)
      .optional("client_id", client_id)
      .optional("client_name", client_name)
      .optional("mapped_project_id", mapped_project_id)
      .optional("mapped_project_name", mapped_project_name)
      .optional("mapped_client_company_id", mapped_client_company_id)
      .optional("mapped_client_company_name", mapped_client_company_name);
}

void ResolvedClioMatter::write_json(core::json::ObjectWriter& w) const {
  w.field("matter_id", matter_id)
      .field("matter_name", matter_name)
      .field("status", status)
      .field("stage", stage)
      .field("client_id", client_id)
      .field("client_name", client_name)
      .field("mapped_project_id", mapped_project_id)
      .field("mapped_project_name", mapped_project_name)
      .field("mapped_client_company_id", mapped_client_company_id)
      .field("mapped_client_company_name", mapped_client_company_name);
}

}  // namespace parvix::store
