#include "parvix/core/crm_deal_results.hpp"

namespace parvix::core {

void ResolvedSalesforceDeal::read_json(json::ObjectReader& r) {
  r.required("opportunity_id", opportunity_id)
      .optional("opportunity_name", opportunity_name)
      .optional("account_id", account_id)
      .optional("account_name", account_name)
      .optional("mapped_project_id", mapped_project_id)
      .optional("mapped_project_name", mapped_project_name);
}

void ResolvedSalesforceDeal::write_json(json::ObjectWriter& w) const {
  w.field("opportunity_id", opportunity_id)
      .field("opportunity_name", opportunity_name)
      .field("account_id", account_id)
      .field("account_name", account_name)
      .field("mapped_project_id", mapped_project_id)
      .field("mapped_project_name", mapped_project_name);
}

void SyncedEmailRow::read_json(json::ObjectReader& r) {
  r.required("id", id)
      .optional("subject", subject)
      .optional("from_email", from_email)
      .optional("from_name", from_name)
      .optional("message_date", message_date)
      .required("direction", direction)
      .required("source_message_id", source_message_id)
      .optional("source", source)
      .required("source_type", source_type)
      .required("tagged_project_names", tagged_project_names)
      .required("tagged_project_ids", tagged_project_ids);
}

void SyncedEmailRow::write_json(json::ObjectWriter& w) const {
  w.field("id", id)
      .field("subject", subject)
      .field("from_email", from_email)
      .field("from_name", from_name)
      .field("message_date", message_date)
      .field("direction", direction)
      .field("source_message_id", source_message_id)
      .field("source", source)
      .field("source_type", source_type)
      .field("tagged_project_names", tagged_project_names)
      .field("tagged_project_ids", tagged_project_ids);
}

void DealInspectorSnapshot::read_json(json::ObjectReader& r) {
  r.required("deal", deal)
      .required("opp_emails_stored", opp_emails_stored)
      .required("account_emails_stored", account_emails_stored)
      .required("tagged_to_this_deal", tagged_to_this_deal)
      .required("tagged_to_other_projects", tagged_to_other_projects)
      .required("untagged", untagged)
      .required("last_emails", last_emails);
}

void DealInspectorSnapshot::write_json(json::ObjectWriter& w) const {
  w.field("deal", deal)
      .field("opp_emails_stored", opp_emails_stored)
      .field("account_emails_stored", account_emails_stored)
      .field("tagged_to_this_deal", tagged_to_this_deal)
      .field("tagged_to_other_projects", tagged_to_other_projects)
      .field("untagged", untagged)
      .field("last_emails", last_emails);
}

}  // namespace parvix::core
