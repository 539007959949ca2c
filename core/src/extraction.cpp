#include "parvix/core/extraction.hpp"

#include "parvix/core/entity_ids.hpp"

namespace parvix::core::extraction {

std::string EntityType::as_slug() const {
  switch (kind_) {
    case Kind::Person: return "person";
    case Kind::Org: return "org";
    case Kind::Project: return "project";
    case Kind::Issue: return "issue";
    case Kind::Task: return "task";
    case Kind::Commitment: return "commitment";
    case Kind::Decision: return "decision";
    case Kind::Risk: return "risk";
    case Kind::Custom: return normalize_slug(custom_text_);
  }
  return {};
}

}  // namespace parvix::core::extraction
