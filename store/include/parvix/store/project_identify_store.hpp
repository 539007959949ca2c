#pragma once
// Saving the project-identification settings (read by
// get_project_identify_settings) and the built-in gating signal schema.
#include <string>
#include <vector>

#include "parvix/core/project_identify_settings.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/repo_project_tags.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

namespace types::settings {

using core::IndustryPreset;
using core::ProjectIdentifySettings;
using core::SignalConfig;
using core::SignalConfigs;

// The regular-expression patterns and keyword lists from which the mail
// signal engine classifies category, urgency and sentiment.
struct SignalSchema {
  std::string name;
  std::vector<std::string> decision_patterns;
  std::vector<std::string> request_patterns;
  std::vector<std::string> risk_patterns;
  std::vector<std::string> issue_patterns;
  std::vector<std::string> blocker_keywords;
  std::vector<std::string> admin_patterns;
  std::vector<std::string> fyi_keywords;
  std::vector<std::string> high_urgency_patterns;
  std::vector<std::string> medium_urgency_patterns;
  std::vector<std::string> negative_sentiment_patterns;
  std::vector<std::string> positive_sentiment_patterns;
  std::vector<std::string> strong_negative_keywords;

  // The built-in schema "default_v1".
  static SignalSchema default_v1();
};

}  // namespace types::settings

// Stores the record's compact JSON under "project_identify_settings".
StoreResult<void> save_project_identify_settings(const ValidatedStore& store,
                                                 const core::ProjectIdentifySettings& settings);

}  // namespace parvix::store
