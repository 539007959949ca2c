// The query rewrite of chat follow-ups for retrieval.
#include "parvix/pipelines/chat_answer_rewrite.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>

#include "parvix/core/unicode.hpp"

namespace parvix::pipelines::chat::answer {

namespace {

constexpr std::size_t kMaxWords = 14;
constexpr std::size_t kHistoryTurns = 4;

constexpr std::array<std::string_view, 4> kVagueOpenings = {"what about", "and ", "how about", "why "};
constexpr std::array<std::string_view, 5> kPronouns = {" they ", " them ", " this ", " that ", " it "};

constexpr std::string_view kSystem = "You rewrite vague follow-ups into clear, self-contained questions.";

std::string rewrite_prompt(std::string_view history_block, std::string_view question) {
  std::string p =
      "Rewrite the follow-up question into a self-contained question using the conversation history below. Resolve "
      "pronouns (it/they/this/that) to specific named entities when they appear in the history. Keep the user's "
      "intent. Output ONLY the rewritten question on a single line \xE2\x80\x94 no preamble, no quotes.\n\n"
      "CONVERSATION HISTORY:\n";
  p += history_block;
  p += "\nFOLLOW-UP: ";
  p += question;
  p += "\n\nREWRITTEN:";
  return p;
}

std::string_view strip_quotes(std::string_view s) {
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return s;
}

}  // namespace

bool is_vague_follow_up(std::string_view question) {
  const std::string_view trimmed = core::unicode::trim(question);
  if (core::unicode::split_white_space(trimmed).size() > kMaxWords) return false;
  const std::string lower = core::unicode::to_lower(trimmed);
  const std::string_view l = lower;
  return std::ranges::any_of(kVagueOpenings, [&](std::string_view o) { return l.starts_with(o); }) ||
         std::ranges::any_of(kPronouns, [&](std::string_view p) { return l.find(p) != std::string_view::npos; });
}

std::string rewrite_query_for_retrieval(std::string_view question, const std::vector<ChatHistoryMessage>& history,
                                        const ai::llm::RoutedGateway& gateway) {
  const std::string_view trimmed = core::unicode::trim(question);
  if (history.empty() || trimmed.empty() || !is_vague_follow_up(trimmed)) return std::string(question);

  std::string history_block;
  const std::size_t from = history.size() > kHistoryTurns ? history.size() - kHistoryTurns : 0;
  for (std::size_t i = from; i < history.size(); ++i) {
    history_block += "- " + history[i].role + ": " + history[i].content + "\n";
  }

  ai::llm::LlmCall call;
  call.cache_input = std::string(trimmed) + "|" + history.back().content;
  call.task_type = std::string(kQueryRewritePipeline);
  call.prompt = rewrite_prompt(history_block, trimmed);
  call.prompt_version = std::string(kQueryRewriteVersion);
  call.model = gateway.model;
  call.system = std::string(kSystem);
  call.timeout_secs = 15;
  call.max_tokens = 120;
  call.temperature = 0.0f;
  call.max_retries = 1;
  auto reply = gateway.gateway->call(std::move(call));
  if (!reply) {
    spdlog::warn("query rewrite failed, falling back to original question err={}", reply.error().text());
    return std::string(question);
  }
  const std::string_view cleaned = core::unicode::trim(strip_quotes(core::unicode::trim(reply->content)));
  if (cleaned.empty() || core::unicode::ascii_iequals(cleaned, trimmed)) return std::string(question);
  return std::string(cleaned);
}

}  // namespace parvix::pipelines::chat::answer
