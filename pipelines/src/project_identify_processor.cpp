// Project identification records, the processor's error and automatic filing.
#include "parvix/pipelines/project_identify_processor.hpp"

#include "parvix/store/repo_project_tags.hpp"

namespace parvix::pipelines::project_identify {

ProcessorError::ProcessorError(store::StoreError e)
    : core::LayerError<ProcessorErrorKind>(ProcessorErrorKind::Store, "Store error: " + e.text(), e.text()) {}

ProcessorError ProcessorError::serialization(std::string cause) {
  ProcessorError e;
  e.kind = ProcessorErrorKind::Serialization;
  e.message = "Serialization error: " + cause;
  e.cause = std::move(cause);
  return e;
}

ProjectIdentifyProcessor::ProjectIdentifyProcessor(store::ValidatedStore store)
    : ProjectIdentifyProcessor(std::move(store), [] { return core::resolve_feature_profile_state(); }) {}

ProjectIdentifyProcessor::ProjectIdentifyProcessor(store::ValidatedStore store, FeatureProfileSource feature_profile)
    : store_(std::move(store)), feature_profile_(std::move(feature_profile)) {}

std::string_view tier_name(ConfidenceTier tier) {
  switch (tier) {
    case ConfidenceTier::A: return "A";
    case ConfidenceTier::B: return "B";
    case ConfidenceTier::C: return "C";
    case ConfidenceTier::D: return "D";
  }
  return "D";
}

std::string_view demotion_reason_name(DemotionReason reason) {
  switch (reason) {
    case DemotionReason::None: return "None";
    case DemotionReason::ColdStart: return "ColdStart";
    case DemotionReason::ThinMargin: return "ThinMargin";
  }
  return "None";
}

ProcessorResult<void> ProjectIdentifyProcessor::auto_assign_project_with_reason(std::int64_t email_id,
                                                                               std::int64_t project_id,
                                                                               double confidence,
                                                                               std::string_view reason_code) {
  auto now = store_.clock().unix_seconds();
  PARVIX_TRY(store::auto_assign_email_project(store_, email_id, project_id, confidence, reason_code, now));
  return {};
}

ProcessorResult<void> ProjectIdentifyProcessor::auto_assign_project(std::int64_t email_id, std::int64_t project_id,
                                                                    double confidence) {
  return auto_assign_project_with_reason(email_id, project_id, confidence, kAutoReason);
}

ProcessorResult<void> ProjectIdentifyProcessor::file_email_to_deal(std::int64_t email_id, std::int64_t project_id) {
  // The domain reason goes in with the tag itself, so that a manual tag of the
  // deal never has its reason rewritten.
  return auto_assign_project_with_reason(email_id, project_id, 0.9, kDomainFilingReason);
}

}  // namespace parvix::pipelines::project_identify
