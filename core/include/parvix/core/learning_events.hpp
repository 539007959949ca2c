#pragma once
// Learning feedback events: durable feedback from the user (corrections,
// resolved tasks, chat-answer ratings), one event per row of learning_events.
// The JSON form is externally tagged: {"<VariantName>": {fields…}}.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "parvix/core/json.hpp"

namespace parvix::core {

struct LearningEventType {
  struct TaskResolved {
    std::int64_t task_id = 0;
    std::string resolution;

    static constexpr std::string_view json_name = "TaskResolved";
    void read_json(json::ObjectReader& r);
    void write_json(json::ObjectWriter& w) const;
    bool operator==(const TaskResolved&) const = default;
  };

  struct InterpretOverride {
    std::int64_t artifact_id = 0;
    std::string field;
    std::string old_value;
    std::string new_value;

    static constexpr std::string_view json_name = "InterpretOverride";
    void read_json(json::ObjectReader& r);
    void write_json(json::ObjectWriter& w) const;
    bool operator==(const InterpretOverride&) const = default;
  };

  struct ProjectAssigned {
    std::int64_t artifact_id = 0;
    std::int64_t project_id = 0;

    static constexpr std::string_view json_name = "ProjectAssigned";
    void read_json(json::ObjectReader& r);
    void write_json(json::ObjectWriter& w) const;
    bool operator==(const ProjectAssigned&) const = default;
  };

  struct TagCorrected {
    std::int64_t artifact_id = 0;
    std::optional<std::string> old_tag;
    std::string new_tag;

    static constexpr std::string_view json_name = "TagCorrected";
    void read_json(json::ObjectReader& r);
    void write_json(json::ObjectWriter& w) const;
    bool operator==(const TagCorrected&) const = default;
  };

  // A rating of a chat answer: -1 (thumbs down), 0 or 1 (thumbs up).
  struct ChatAnswerFeedback {
    std::string thread_id;
    std::string message_id;
    std::optional<std::int64_t> project_id;
    std::int32_t rating = 0;
    std::optional<std::string> comment;

    static constexpr std::string_view json_name = "ChatAnswerFeedback";
    void read_json(json::ObjectReader& r);
    void write_json(json::ObjectWriter& w) const;
    bool operator==(const ChatAnswerFeedback&) const = default;
  };

  using Variant = std::variant<TaskResolved, InterpretOverride, ProjectAssigned, TagCorrected, ChatAnswerFeedback>;
  Variant value;

  // The variant's name ("ChatAnswerFeedback", …), stored in the event_type column.
  std::string_view event_type() const;

  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }

  bool operator==(const LearningEventType&) const = default;
};

// The column values of one learning_events row: the event's name, its JSON
// payload and the lookup keys that the event carries (none where it has none).
struct LearningEventRow {
  std::string event_type;
  std::string payload_json;
  std::optional<std::int64_t> project_id;
  std::optional<std::string> thread_id;
  std::optional<std::string> message_id;
  std::optional<std::int32_t> rating;
};

LearningEventRow learning_event_row(const LearningEventType& event);

// Reads a stored payload back into its typed event; all or nothing.
CoreResult<LearningEventType> learning_event_from_payload(std::string_view payload_json);

}  // namespace parvix::core

namespace parvix::core::json {

template <>
struct Codec<LearningEventType> {
  static CoreResult<LearningEventType> read(const Value& v, const ReadContext& ctx);
  static Ordered write(const LearningEventType& event);
};

}  // namespace parvix::core::json
