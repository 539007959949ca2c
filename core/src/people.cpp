#include "parvix/core/people.hpp"

namespace parvix::core {

void Person::read_json(json::ObjectReader& r) {
  r.required("id", id)
      .required("name", name)
      .required("email", email)
      .optional("company_id", company_id)
      .required("created_at", created_at)
      .required("updated_at", updated_at);
}

void Person::write_json(json::ObjectWriter& w) const {
  w.field("id", id)
      .field("name", name)
      .field("email", email)
      .field("company_id", company_id)
      .field("created_at", created_at)
      .field("updated_at", updated_at);
}

void PersonRow::read_json(json::ObjectReader& r) {
  r.required("id", id)
      .required("name", name)
      .required("email", email)
      .optional("display_name", display_name)
      .optional("title", title)
      .optional("phone", phone)
      .optional("company_id", company_id)
      .optional("company_name", company_name)
      .optional("is_external", is_external)
      .optional("last_seen_at", last_seen_at)
      .optional("relationship_stage", relationship_stage)
      .optional("relationship_strength", relationship_strength)
      .optional("relationship_strength_source", relationship_strength_source)
      .optional("priority_level", priority_level)
      .optional("priority_level_source", priority_level_source)
      .optional("next_follow_up_at", next_follow_up_at)
      .optional("crm_notes", crm_notes)
      .optional("crm_updated_at", crm_updated_at)
      .required("created_at", created_at);
}

void PersonRow::write_json(json::ObjectWriter& w) const {
  w.field("id", id)
      .field("name", name)
      .field("email", email)
      .field("display_name", display_name)
      .field("title", title)
      .field("phone", phone)
      .field("company_id", company_id)
      .field("company_name", company_name)
      .field("is_external", is_external)
      .field("last_seen_at", last_seen_at)
      .field("relationship_stage", relationship_stage)
      .field("relationship_strength", relationship_strength)
      .field("relationship_strength_source", relationship_strength_source)
      .field("priority_level", priority_level)
      .field("priority_level_source", priority_level_source)
      .field("next_follow_up_at", next_follow_up_at)
      .field("crm_notes", crm_notes)
      .field("crm_updated_at", crm_updated_at)
      .field("created_at", created_at);
}

}  // namespace parvix::core
