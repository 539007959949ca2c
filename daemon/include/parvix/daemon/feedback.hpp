#pragma once
// User feedback on the pipelines' decisions, as the command line takes it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "parvix/core/clock.hpp"

namespace parvix::daemon {

enum class FeedbackScopeType { Message, Conversation, Project, Customer, Global };
enum class FeedbackEventType {
  OverrideProject,
  OverrideCustomer,
  DismissIssue,
  ResolveIssue,
  MarkNotCritical,
  IgnoreSender,
  SuppressThread,
};

// Exact, case-sensitive words.
std::optional<FeedbackScopeType> feedback_scope_from_word(std::string_view word);
std::optional<FeedbackEventType> feedback_event_from_word(std::string_view word);

struct FeedbackEvent {
  std::optional<std::int64_t> id;
  FeedbackScopeType scope_type{};
  std::string scope_key;
  FeedbackEventType event_type{};
  std::string payload;  // JSON text, kept unchanged
  std::optional<std::string> pipeline_hint;
  std::int64_t created_at = 0;  // whole Unix seconds, UTC
  bool applied = false;

  static FeedbackEvent make(FeedbackScopeType scope_type, std::string scope_key, FeedbackEventType event_type,
                            std::string payload, std::optional<std::string> pipeline_hint,
                            const core::Clock& clock = core::system_clock());
};

}  // namespace parvix::daemon
