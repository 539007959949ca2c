// Connector ids, import configuration, cursors and CRM mail pass counts.
#include "parvix/store/connector_import_records.hpp"

#include <fmt/format.h>

#include "parvix/core/unicode.hpp"

namespace parvix::store {

std::expected<ConnectorId, std::string> connector_id_from_str(std::string_view text) {
  auto word = core::unicode::to_lower(text);
  if (word == "salesforce") return ConnectorId::Salesforce;
  if (word == "hubspot") return ConnectorId::HubSpot;
  if (word == "clio") return ConnectorId::Clio;
  return std::unexpected(fmt::format("Unknown connector: {}", text));
}

std::string_view connector_id_text(ConnectorId id) {
  switch (id) {
    case ConnectorId::Salesforce: return "salesforce";
    case ConnectorId::HubSpot: return "hubspot";
    case ConnectorId::Clio: return "clio";
  }
  return "";
}

std::string email_filing_object_default() { return "auto"; }

void ImportConfig::read_json(core::json::ObjectReader& r) {
  r.required("objects", objects)
      .required("store_raw_json", store_raw_json)
      .required("active_only", active_only)
      .optional("time_range_months", time_range_months)
      .optional("status_filter", status_filter)
      .optional("closed_grace_days", closed_grace_days)
      .required("field_mappings", field_mappings)
      .defaulted("sync_direction", sync_direction)
      .defaulted("outbound_sync", outbound_sync)
      .defaulted("verbose_logging", verbose_logging)
      .optional("gong_transcript_batch_size", gong_transcript_batch_size)
      .defaulted("email_filing", email_filing);
}

void ImportConfig::write_json(core::json::ObjectWriter& w) const {
  w.field("objects", objects)
      .field("store_raw_json", store_raw_json)
      .field("active_only", active_only)
      .field("time_range_months", time_range_months)
      .field("status_filter", status_filter)
      .field("closed_grace_days", closed_grace_days)
      .field("field_mappings", field_mappings)
      .field("sync_direction", sync_direction)
      .field("outbound_sync", outbound_sync)
      .field("verbose_logging", verbose_logging)
      .field("gong_transcript_batch_size", gong_transcript_batch_size)
      .field("email_filing", email_filing);
}

core::CoreResult<ImportConfig> import_config_from_text(std::string_view text) {
  return core::json::from_text<ImportConfig>(text);
}

void SyncCursor::read_json(core::json::ObjectReader& r) {
  r.optional("last_modified_at", last_modified_at)
      .optional("page_token", page_token)
      .required("object_cursors", object_cursors);
}

void SyncCursor::write_json(core::json::ObjectWriter& w) const {
  w.field("last_modified_at", last_modified_at).field("page_token", page_token).field("object_cursors", object_cursors);
}

void EmailPassBreakdown::read_json(core::json::ObjectReader& r) {
  r.required("opp_emails_fetched", opp_emails_fetched)
      .required("opp_tasks_fetched", opp_tasks_fetched)
      .required("opp_tasks_dedup", opp_tasks_dedup)
      .required("acct_emails_fetched", acct_emails_fetched)
      .required("acct_tasks_fetched", acct_tasks_fetched)
      .required("acct_tasks_dedup", acct_tasks_dedup)
      .required("retagged", retagged)
      .required("attachments_synced", attachments_synced)
      .required("attachments_deduped", attachments_deduped)
      .required("activities_fetched", activities_fetched)
      .required("activities_stored", activities_stored)
      .required("activities_tagged", activities_tagged);
}

void EmailPassBreakdown::write_json(core::json::ObjectWriter& w) const {
  w.field("opp_emails_fetched", opp_emails_fetched)
      .field("opp_tasks_fetched", opp_tasks_fetched)
      .field("opp_tasks_dedup", opp_tasks_dedup)
      .field("acct_emails_fetched", acct_emails_fetched)
      .field("acct_tasks_fetched", acct_tasks_fetched)
      .field("acct_tasks_dedup", acct_tasks_dedup)
      .field("retagged", retagged)
      .field("attachments_synced", attachments_synced)
      .field("attachments_deduped", attachments_deduped)
      .field("activities_fetched", activities_fetched)
      .field("activities_stored", activities_stored)
      .field("activities_tagged", activities_tagged);
}

}  // namespace parvix::store
