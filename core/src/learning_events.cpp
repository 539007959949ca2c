#include "parvix/core/learning_events.hpp"

#include <fmt/format.h>

namespace parvix::core {

void LearningEventType::TaskResolved::read_json(json::ObjectReader& r) {
  r.required("task_id", task_id).required("resolution", resolution);
}

void LearningEventType::TaskResolved::write_json(json::ObjectWriter& w) const {
  w.field("task_id", task_id).field("resolution", resolution);
}

void LearningEventType::InterpretOverride::read_json(json::ObjectReader& r) {
  r.required("artifact_id", artifact_id)
      .required("field", field)
      .required("old_value", old_value)
      .required("new_value", new_value);
}

void LearningEventType::InterpretOverride::write_json(json::ObjectWriter& w) const {
  w.field("artifact_id", artifact_id).field("field", field).field("old_value", old_value).field("new_value", new_value);
}

void LearningEventType::ProjectAssigned::read_json(json::ObjectReader& r) {
  r.required("artifact_id", artifact_id).required("project_id", project_id);
}

void LearningEventType::ProjectAssigned::write_json(json::ObjectWriter& w) const {
  w.field("artifact_id", artifact_id).field("project_id", project_id);
}

void LearningEventType::TagCorrected::read_json(json::ObjectReader& r) {
  r.required("artifact_id", artifact_id).optional("old_tag", old_tag).required("new_tag", new_tag);
}

void LearningEventType::TagCorrected::write_json(json::ObjectWriter& w) const {
  w.field("artifact_id", artifact_id).field("old_tag", old_tag).field("new_tag", new_tag);
}

void LearningEventType::ChatAnswerFeedback::read_json(json::ObjectReader& r) {
  r.required("thread_id", thread_id)
      .required("message_id", message_id)
      .optional("project_id", project_id)
      .required("rating", rating)
      .optional("comment", comment);
}

void LearningEventType::ChatAnswerFeedback::write_json(json::ObjectWriter& w) const {
  w.field("thread_id", thread_id)
      .field("message_id", message_id)
      .field("project_id", project_id)
      .field("rating", rating)
      .field("comment", comment);
}

std::string_view LearningEventType::event_type() const {
  return std::visit([](const auto& e) -> std::string_view { return std::decay_t<decltype(e)>::json_name; }, value);
}

LearningEventRow learning_event_row(const LearningEventType& event) {
  LearningEventRow row;
  row.event_type = std::string(event.event_type());
  row.payload_json = json::to_compact(event);
  if (const auto* a = event.get_if<LearningEventType::ProjectAssigned>()) row.project_id = a->project_id;
  if (const auto* f = event.get_if<LearningEventType::ChatAnswerFeedback>()) {
    row.project_id = f->project_id;
    row.thread_id = f->thread_id;
    row.message_id = f->message_id;
    row.rating = f->rating;
  }
  return row;
}

CoreResult<LearningEventType> learning_event_from_payload(std::string_view payload_json) {
  return json::from_text<LearningEventType>(payload_json);
}

}  // namespace parvix::core

namespace parvix::core::json {

namespace {

using Event = LearningEventType;

constexpr std::string_view kVariantList =
    "`TaskResolved`, `InterpretOverride`, `ProjectAssigned`, `TagCorrected`, `ChatAnswerFeedback`";

template <class T>
CoreResult<Event> read_variant(const Value& fields, const ReadContext& ctx) {
  // Every variant carries fields: a string, number, boolean or null is refused.
  if (!fields.is_object()) return invalid_type(fields, fmt::format("struct variant LearningEventType::{}", T::json_name));
  auto r = Codec<T>::read(fields, ctx);
  if (!r) return std::unexpected(r.error());
  return Event{std::move(*r)};
}

}  // namespace

CoreResult<Event> Codec<Event>::read(const Value& v, const ReadContext& ctx) {
  if (v.is_string()) {
    const auto& name = v.get_ref<const std::string&>();
    for (auto known : {"TaskResolved", "InterpretOverride", "ProjectAssigned", "TagCorrected", "ChatAnswerFeedback"})
      if (name == known) return fail("invalid type: unit variant, expected struct variant");
    return fail(fmt::format("unknown variant `{}`, expected one of {}", name, kVariantList));
  }
  if (!v.is_object()) return invalid_type(v, "enum LearningEventType");
  // A variant key given twice leaves one key after parsing but still names two events.
  const bool repeated = ctx.duplicates && ctx.duplicates->contains(v.get_ptr<const Value::object_t*>());
  if (v.size() != 1 || repeated) return fail("invalid value: map, expected map with a single key");
  const auto it = v.begin();
  const std::string& name = it.key();
  if (name == Event::TaskResolved::json_name) return read_variant<Event::TaskResolved>(it.value(), ctx);
  if (name == Event::InterpretOverride::json_name) return read_variant<Event::InterpretOverride>(it.value(), ctx);
  if (name == Event::ProjectAssigned::json_name) return read_variant<Event::ProjectAssigned>(it.value(), ctx);
  if (name == Event::TagCorrected::json_name) return read_variant<Event::TagCorrected>(it.value(), ctx);
  if (name == Event::ChatAnswerFeedback::json_name) return read_variant<Event::ChatAnswerFeedback>(it.value(), ctx);
  return fail(fmt::format("unknown variant `{}`, expected one of {}", name, kVariantList));
}

Ordered Codec<Event>::write(const Event& event) {
  return std::visit(
      [](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        Ordered out = Ordered::object();
        out[std::string(T::json_name)] = Codec<T>::write(e);
        return out;
      },
      event.value);
}

}  // namespace parvix::core::json
