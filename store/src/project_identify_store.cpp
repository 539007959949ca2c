// The stored project-identification settings and the gating signal schema.
#include "parvix/store/project_identify_store.hpp"

#include "query_support.hpp"

namespace parvix::store {

namespace types::settings {

SignalSchema SignalSchema::default_v1() {
  SignalSchema s;
  s.name = "default_v1";
  s.decision_patterns = {R"(\b(we decided|final decision|approved|agreed to|confirmed|go ahead with)\b)"};
  s.request_patterns = {R"(\b(could you|please|can you|would you|need you to|requesting|ask that you)\b)"};
  s.risk_patterns = {R"(\b(risk|concern|might cause|exposure|potential issue|worried about)\b)"};
  s.issue_patterns = {R"(\b(blocked|cannot proceed|issue|failing|broken|not working|problem)\b)"};
  s.blocker_keywords = {"blocked"};
  s.admin_patterns = {
      R"(\b(admin|administrative|schedule|scheduling|calendar|invoice|billing|timesheet|paperwork|onboarding|)"
      R"(offboarding|access request|credential|login|password reset|policy|compliance)\b)"};
  s.fyi_keywords = {"fyi", "for your information"};
  s.high_urgency_patterns = {R"(\b(ASAP|urgent|immediately|by EOD|deadline|critical|time sensitive)\b)"};
  s.medium_urgency_patterns = {R"(\b(soon|this week|priority|important)\b)"};
  s.negative_sentiment_patterns = {R"(\b(disappointed|frustrated|unacceptable|concerned|worried|unhappy)\b)"};
  s.positive_sentiment_patterns = {R"(\b(great|excellent|thank you|appreciate|well done|fantastic)\b)"};
  s.strong_negative_keywords = {"unacceptable", "angry"};
  return s;
}

}  // namespace types::settings

StoreResult<void> save_project_identify_settings(const ValidatedStore& store,
                                                 const core::ProjectIdentifySettings& settings) {
  auto text = core::json::to_compact(settings);
  auto conn = PARVIX_TRY(store.acquire());
  PARVIX_TRY(conn->execute(
      "INSERT INTO settings (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      core::kProjectIdentifySettingsKey, text));
  return {};
}

}  // namespace parvix::store
