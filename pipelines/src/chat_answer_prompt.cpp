// The chat answer's system and user prompts, chunk rendering and the helpers around them.
#include "parvix/pipelines/chat_answer_prompt.hpp"

#include <limits>
#include <mutex>

#include <spdlog/spdlog.h>

#include "chat_answer_prompt_texts.hpp"
#include "parvix/core/env.hpp"
#include "parvix/core/unicode.hpp"

namespace parvix::pipelines::chat::answer {

namespace {

namespace uni = core::unicode;

constexpr std::string_view kStructuredHeading = "STRUCTURED METADATA:\n";
constexpr std::string_view kGraphHeading = "KNOWLEDGE GRAPH CONTEXT:\n";
constexpr std::string_view kReferenceHeading = "COMPANY REFERENCE CONTEXT (framing only — do NOT cite):\n";
constexpr std::string_view kCommitmentsHeading = "RELEVANT COMMITMENTS (Promises/Obligations found in context):\n";
constexpr std::string_view kHistoryHeading = "CONVERSATION HISTORY (most recent last):\n";
constexpr std::string_view kChunksHeading = "CHUNKS:\n";
constexpr std::string_view kAdditionalChunksHeading = "ADDITIONAL CHUNKS (this question only — same citation rules):\n";
constexpr std::string_view kQuestionHeading = "QUESTION:\n";
constexpr std::string_view kReturnJson = "Return JSON only.";

constexpr std::size_t kHistoryShown = 6;
constexpr std::size_t kSenderLines = 16;
constexpr std::uint64_t kDefaultSearchTokens = 16000;
constexpr std::uint64_t kMinSearchTokens = 2000;

class UnavailableContextRenderer final : public ContextRenderer {
 public:
  bool structured_is_empty(const StructuredContext&) const override { return false; }
  std::optional<std::string> render_structured(const StructuredContext&) const override {
    warn_once();
    return std::nullopt;
  }
  std::optional<std::string> render_graph(const GraphContext&) const override {
    warn_once();
    return std::nullopt;
  }

 private:
  void warn_once() const {
    std::call_once(warned_, [] {
      spdlog::warn("ChatAnswer: context renderers not available in this build; structured and graph context left out");
    });
  }
  mutable std::once_flag warned_;
};

// The trimmed remainder of the first "From:" line among the first 16 lines.
std::optional<std::string_view> sender_of(std::string_view text) {
  std::size_t pos = 0;
  for (std::size_t line_no = 0; line_no < kSenderLines && pos <= text.size(); ++line_no) {
    std::size_t end = text.find('\n', pos);
    std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with("From:")) {
      auto sender = uni::trim(line.substr(5));
      if (!sender.empty()) return sender;
    }
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return std::nullopt;
}

std::string display_label(const ChatChunk& chunk) {
  std::string title(uni::trim(chunk.title ? std::string_view(*chunk.title) : std::string_view("Untitled")));
  std::string label;
  if (chunk.source_type == "attachment") label = "Attachment ";
  label += "\"" + title + "\"";
  if (chunk.source_type == "attachment" || chunk.source_type == "email") {
    if (auto sender = sender_of(chunk.text)) {
      label += " (from ";
      label += *sender;
      label += ")";
    }
  }
  return label;
}

bool graph_has_items(const GraphContext& g) {
  return !g.summaries.empty() || !g.pending_actions.empty() || !g.open_issues.empty() || !g.signal_ledger.empty();
}

// Sections 1 to 5, shared by both prompt forms.
void append_context_sections(std::string& out, const std::vector<ChatHistoryMessage>& history,
                             const std::vector<std::string>& commitments, const PromptContexts& contexts) {
  const ContextRenderer& renderer = contexts.renderer ? *contexts.renderer : unavailable_context_renderer();
  if (contexts.structured && !renderer.structured_is_empty(*contexts.structured)) {
    if (auto text = renderer.render_structured(*contexts.structured)) {
      out += kStructuredHeading;
      out += *text;
      out += '\n';
    }
  }
  if (contexts.graph && graph_has_items(*contexts.graph)) {
    if (auto text = renderer.render_graph(*contexts.graph)) {
      out += kGraphHeading;
      out += *text;
      out += '\n';
    }
  }
  if (contexts.reference) {
    auto reference = uni::trim(*contexts.reference);
    if (!reference.empty()) {
      out += kReferenceHeading;
      out += reference;
      out += "\n\n";
    }
  }
  if (!commitments.empty()) {
    out += kCommitmentsHeading;
    for (const auto& c : commitments) {
      out += "- ";
      out += c;
      out += '\n';
    }
    out += '\n';
  }
  out += kHistoryHeading;
  if (history.empty()) {
    out += "- (none)\n";
  } else {
    std::size_t first = history.size() > kHistoryShown ? history.size() - kHistoryShown : 0;
    for (std::size_t i = first; i < history.size(); ++i) {
      out += "- ";
      out += history[i].role;
      out += ": ";
      out += history[i].content;
      out += '\n';
    }
  }
}

std::string question_section(std::string_view question) {
  std::string out(kQuestionHeading);
  out += question;
  out += "\n\n";
  out += kReturnJson;
  return out;
}

}  // namespace

const ContextRenderer& unavailable_context_renderer() {
  static const UnavailableContextRenderer renderer;
  return renderer;
}

void render_chunk(std::string& out, std::size_t number, const ChatChunk& chunk) {
  out += "Chunk " + std::to_string(number) + ":\n";
  out += "chunk_id: " + chunk.chunk_id + "\n";
  out += "display_source: " + display_label(chunk) + "\n";
  if (chunk.title) out += "title: " + *chunk.title + "\n";
  out += "source_type: " + chunk.source_type + "\n";
  out += "created_at: " + std::to_string(chunk.created_at) + "\n";
  out += "text:\n";
  out += chunk.text;
  out += "\n\n";
}

std::string build_prompt(std::string_view question, const std::vector<ChatChunk>& chunks,
                         const std::vector<ChatHistoryMessage>& history, const std::vector<std::string>& commitments,
                         const PromptContexts& contexts) {
  std::string out;
  append_context_sections(out, history, commitments, contexts);
  out += '\n';
  out += kChunksHeading;
  for (std::size_t i = 0; i < chunks.size(); ++i) render_chunk(out, i + 1, chunks[i]);
  out += question_section(question);
  return out;
}

DeepPrompt build_prompt_deep(std::string_view question, const std::vector<ChatChunk>& base_chunks,
                             const std::vector<ChatChunk>& extra_chunks, const std::vector<ChatHistoryMessage>& history,
                             const std::vector<std::string>& commitments, const PromptContexts& contexts) {
  DeepPrompt prompt;
  auto& q = prompt.question_block;
  append_context_sections(q, history, commitments, contexts);
  if (!extra_chunks.empty()) {
    q += '\n';
    q += kAdditionalChunksHeading;
    for (std::size_t i = 0; i < extra_chunks.size(); ++i) render_chunk(q, base_chunks.size() + i + 1, extra_chunks[i]);
  }
  q += '\n';
  q += question_section(question);

  auto& corpus = prompt.corpus_block;
  corpus = kChunksHeading;
  for (std::size_t i = 0; i < base_chunks.size(); ++i) render_chunk(corpus, i + 1, base_chunks[i]);
  return prompt;
}

std::string build_chat_system_prompt(std::string_view leading_text, core::IndustryProfile profile,
                                     std::optional<std::string_view> matter_subtype, bool pinned_to_one_item) {
  std::string persona;
  if (profile == core::IndustryProfile::Legal) {
    persona = texts::kLegalPersona;
    if (matter_subtype == "advisory_regulatory") {
      persona += ' ';
      persona += texts::kAdvisoryRegulatorySubtype;
    } else if (matter_subtype == "transactional") {
      persona += ' ';
      persona += texts::kTransactionalSubtype;
    }
  } else if (profile == core::IndustryProfile::Sales) {
    persona = texts::kSalesPersona;
  } else {
    persona = texts::kWorkPersona;
  }
  if (pinned_to_one_item) {
    persona += '\n';
    persona += texts::kScopeParagraph;
  }

  std::string out;
  auto leading = uni::trim(leading_text);
  if (!leading.empty()) {
    out += leading;
    out += "\n\n## chat_grounding_rules\n";
  }
  out += texts::kGroundingRules;
  out += "\n\n## assistant_persona\n";
  out += persona;
  return out;
}

std::optional<std::string> render_few_shot_block(const std::optional<FewShotExample>& example) {
  if (!example) return std::nullopt;
  auto question = uni::trim(example->question);
  auto answer = uni::trim(example->answer);
  if (question.empty() || answer.empty()) return std::nullopt;
  std::string out(texts::kFewShotHeader);
  out += "\nExample question: ";
  out += question;
  out += "\nExample answer: ";
  out += answer;
  out += '\n';
  return out;
}

std::string insert_before_question(std::string_view prompt, std::string_view question, std::string_view block) {
  auto trimmed_block = uni::trim_end(block);
  std::string section = question_section(question);
  std::string out;
  if (prompt.ends_with(section)) {
    out = prompt.substr(0, prompt.size() - section.size());
    out += trimmed_block;
    out += "\n\n";
    out += section;
  } else {
    out = prompt;
    out += "\n\n";
    out += trimmed_block;
  }
  return out;
}

std::string truncate(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  std::string out(text.substr(0, uni::floor_char_boundary(text, max_bytes)));
  out += "…";
  return out;
}

std::uint64_t search_total_token_budget() {
  return core::env::read_int<std::uint64_t>("PARVIX_CHAT_SEARCH_TOKENS", kMinSearchTokens,
                                            std::numeric_limits<std::uint64_t>::max())
      .value_or(kDefaultSearchTokens);
}

}  // namespace parvix::pipelines::chat::answer
