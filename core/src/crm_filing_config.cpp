#include "parvix/core/crm_filing_config.hpp"

namespace parvix::core {

void OutboundSyncConfig::read_json(json::ObjectReader& r) {
  r.required("enabled", enabled)
      .required("push_tasks", push_tasks)
      .required("push_commitments", push_commitments)
      .required("push_events", push_events)
      .required("push_decisions", push_decisions)
      .required("require_project_linked", require_project_linked)
      .required("min_confidence", min_confidence)
      .required("dry_run", dry_run);
}

void OutboundSyncConfig::write_json(json::ObjectWriter& w) const {
  w.field("enabled", enabled)
      .field("push_tasks", push_tasks)
      .field("push_commitments", push_commitments)
      .field("push_events", push_events)
      .field("push_decisions", push_decisions)
      .field("require_project_linked", require_project_linked)
      .field("min_confidence", min_confidence)
      .field("dry_run", dry_run);
}

void EmailFilingConfig::read_json(json::ObjectReader& r) {
  r.defaulted("enabled", enabled)
      .defaulted("dry_run", dry_run)
      .defaulted("filing_object", filing_object)
      .defaulted("max_per_run", max_per_run)
      .optional("time_range_months", time_range_months)
      .optional("file_emails_received_after", file_emails_received_after)
      .defaulted("allowed_opportunity_ids", allowed_opportunity_ids)
      .optional("max_total_uploads", max_total_uploads)
      .optional("max_uploads_per_opportunity", max_uploads_per_opportunity);
}

void EmailFilingConfig::write_json(json::ObjectWriter& w) const {
  w.field("enabled", enabled)
      .field("dry_run", dry_run)
      .field("filing_object", filing_object)
      .field("max_per_run", max_per_run)
      .field("time_range_months", time_range_months)
      .field("file_emails_received_after", file_emails_received_after)
      .field("allowed_opportunity_ids", allowed_opportunity_ids)
      .field("max_total_uploads", max_total_uploads)
      .field("max_uploads_per_opportunity", max_uploads_per_opportunity);
}

}  // namespace parvix::core
