// The accumulation of a streamed Anthropic answer.
#include "parvix/ai/llm_anthropic_stream.hpp"

namespace parvix::ai::llm {

using Json = nlohmann::json;

std::expected<AnthropicStreamAccumulator::Applied, std::string> AnthropicStreamAccumulator::apply(
    std::string_view payload) {
  Json event;
  try {
    event = Json::parse(payload);
  } catch (const Json::exception& e) {
    return std::unexpected(std::string("bad stream event: ") + e.what());
  }
  if (!event.is_object()) return Applied{};
  auto type_it = event.find("type");
  if (type_it == event.end() || !type_it->is_string()) return Applied{};
  const auto& type = type_it->get_ref<const std::string&>();

  if (type == "content_block_delta") {
    auto delta = event.find("delta");
    if (delta == event.end() || !delta->is_object()) return Applied{};
    auto dtype = delta->find("type");
    auto text = delta->find("text");
    if (dtype == delta->end() || *dtype != "text_delta" || text == delta->end() || !text->is_string())
      return Applied{};
    auto piece = text->get<std::string>();
    if (piece.empty()) return Applied{};
    text_ += piece;
    return Applied{std::move(piece)};
  }
  if (type == "message_start") {
    model_.reset();
    auto message = event.find("message");
    if (message != event.end() && message->is_object()) {
      if (auto m = message->find("model"); m != message->end() && m->is_string()) model_ = m->get<std::string>();
      if (auto u = message->find("usage"); u != message->end()) merge_usage(&*u);
    }
    return Applied{};
  }
  if (type == "message_delta") {
    if (auto u = event.find("usage"); u != event.end()) merge_usage(&*u);
    return Applied{};
  }
  if (type == "message_stop") {
    message_stopped_ = true;
    return Applied{};
  }
  if (type == "error") {
    std::string message = "unknown stream error";
    if (auto err = event.find("error"); err != event.end() && err->is_object())
      if (auto m = err->find("message"); m != err->end() && m->is_string()) message = m->get<std::string>();
    return std::unexpected("provider error mid-stream: " + message);
  }
  return Applied{};
}

void AnthropicStreamAccumulator::merge_usage(const Json* usage) {
  if (!usage || !usage->is_object()) return;
  for (const auto& [key, value] : usage->items())
    if (!value.is_null()) usage_[key] = value;
}

std::expected<Json, std::string> AnthropicStreamAccumulator::finish() && {
  if (!message_stopped_) return std::unexpected(std::string("stream ended before message_stop"));
  Json usage = Json::object();
  for (auto& [key, value] : usage_) usage[key] = std::move(value);
  Json answer = {{"content", Json::array({{{"type", "text"}, {"text", std::move(text_)}}})},
                 {"usage", std::move(usage)}};
  if (model_) answer["model"] = *model_;
  return answer;
}

AnthropicStreamReader::AnthropicStreamReader(StreamSink sink) : sink_(std::move(sink)) {
  sink_.send(LlmStreamEvent::reset());
}

bool AnthropicStreamReader::push(std::string_view chunk) {
  if (failure_) return false;
  for (auto& payload : lines_.push(chunk)) {
    auto applied = acc_.apply(payload);
    if (!applied) {
      failure_ = std::move(applied.error());
      return false;
    }
    if (applied->piece) sink_.send(LlmStreamEvent::piece(std::move(*applied->piece)));
  }
  return true;
}

std::expected<Json, std::string> AnthropicStreamReader::finish(const std::optional<std::string>& read_error) && {
  if (failure_) return std::unexpected(*failure_);
  if (read_error) return std::unexpected("stream read: " + *read_error);
  return std::move(acc_).finish();
}

}  // namespace parvix::ai::llm
