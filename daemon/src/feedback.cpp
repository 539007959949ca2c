#include "parvix/daemon/feedback.hpp"

#include <array>
#include <utility>

namespace parvix::daemon {

std::optional<FeedbackScopeType> feedback_scope_from_word(std::string_view word) {
  static constexpr std::array<std::pair<std::string_view, FeedbackScopeType>, 5> kWords{{
      {"message", FeedbackScopeType::Message},
      {"conversation", FeedbackScopeType::Conversation},
      {"project", FeedbackScopeType::Project},
      {"customer", FeedbackScopeType::Customer},
      {"global", FeedbackScopeType::Global},
  }};
  for (const auto& [w, v] : kWords)
    if (w == word) return v;
  return std::nullopt;
}

std::optional<FeedbackEventType> feedback_event_from_word(std::string_view word) {
  static constexpr std::array<std::pair<std::string_view, FeedbackEventType>, 7> kWords{{
      {"override_project", FeedbackEventType::OverrideProject},
      {"override_customer", FeedbackEventType::OverrideCustomer},
      {"dismiss_issue", FeedbackEventType::DismissIssue},
      {"resolve_issue", FeedbackEventType::ResolveIssue},
      {"mark_not_critical", FeedbackEventType::MarkNotCritical},
      {"ignore_sender", FeedbackEventType::IgnoreSender},
      {"suppress_thread", FeedbackEventType::SuppressThread},
  }};
  for (const auto& [w, v] : kWords)
    if (w == word) return v;
  return std::nullopt;
}

FeedbackEvent FeedbackEvent::make(FeedbackScopeType scope_type, std::string scope_key, FeedbackEventType event_type,
                                  std::string payload, std::optional<std::string> pipeline_hint,
                                  const core::Clock& clock) {
  FeedbackEvent e;
  e.scope_type = scope_type;
  e.scope_key = std::move(scope_key);
  e.event_type = event_type;
  e.payload = std::move(payload);
  e.pipeline_hint = std::move(pipeline_hint);
  // Whole seconds, the fraction dropped (also before 1970).
  auto since = clock.now().time_since_epoch();
  e.created_at = std::chrono::floor<std::chrono::seconds>(since).count();
  return e;
}

}  // namespace parvix::daemon
