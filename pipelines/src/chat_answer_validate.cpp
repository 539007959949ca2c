// Validation of a read chat answer: blocks, cleaned prose, citations resolved to prompt chunks; the fallback answer.
#include "parvix/pipelines/chat_answer_validate.hpp"

#include <charconv>
#include <limits>
#include <set>
#include <unordered_map>
#include <utility>
#include <variant>

#include "chat_answer_regex.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/pipelines/chat_answer_normalize.hpp"
#include "parvix/pipelines/chat_retrieval_switches.hpp"

namespace parvix::pipelines::chat::answer {

namespace {

namespace uni = core::unicode;
using Block = ContentBlock;

constexpr std::string_view kFallbackHeader =
    "I couldn't find a grounded answer in the selected sources. Here are the most relevant excerpts:";
constexpr std::string_view kFallbackFooter = "Try narrowing the selection or ask a more specific question.";
constexpr std::size_t kFallbackChunks = 3;
constexpr std::size_t kExcerptBytes = 200;
constexpr std::uint32_t kDefaultCitations = 3;

const core::Regex& xml_tag_strip_re() {
  static const core::Regex re = reply_pattern(R"((?s)<[^>]*>)");
  return re;
}

// ([\w-]+)\s*=\s*"([^"]*)". A match can only start where a name starts, and
// what follows a run never fits into the part of it a plain repeat gives back,
// so the look-behind and possessive repeats keep the same matches while each
// name is read once, not once per letter.
const core::Regex& xml_attr_re() {
  static const core::Regex re = reply_pattern(R"re((?<![\w-])([\w-]++)\s*+=\s*+"([^"]*+)")re");
  return re;
}

// (?is)<item\b[^>]*>(.*?)</item>, as an opening and a closing tag.
const core::Regex& xml_item_open_re() {
  static const core::Regex re = reply_pattern(R"((?i)<item\b[^>]*>)");
  return re;
}
const core::Regex& xml_item_close_re() {
  static const core::Regex re = reply_pattern(R"((?i)</item>)");
  return re;
}

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Digits with an optional leading "+", read as a number no larger than `max`.
template <class Int>
std::optional<Int> read_decimal(std::string_view text, Int max) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  std::uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size() || value > max) return std::nullopt;
  return static_cast<Int>(value);
}

std::optional<std::string> attr(const std::map<std::string, std::string>& attrs, const std::string& name) {
  auto it = attrs.find(name);
  if (it == attrs.end()) return std::nullopt;
  return it->second;
}

std::string stripped_trimmed(std::string_view text) { return std::string(uni::trim(strip_xml_tags(text))); }

// Blocks written as markup inside the body of <content_blocks>…</content_blocks>.
std::vector<Block> scan_xml_blocks(std::string_view body) {
  std::vector<Block> blocks;
  std::size_t pos = 0;
  // Once no "</text>" is left, none is left for any later tag either.
  bool text_close_left = true;
  auto find_text_close = [&](std::size_t from) {
    auto at = text_close_left ? body.find("</text>", from) : std::string_view::npos;
    text_close_left = at != std::string_view::npos;
    return at;
  };
  while (true) {
    auto lt = body.find('<', pos);
    if (lt == std::string_view::npos) break;
    std::size_t name_end = lt + 1;
    while (name_end < body.size() && is_name_char(body[name_end])) ++name_end;
    if (name_end == lt + 1) {
      pos = lt + 1;
      continue;
    }
    auto gt = body.find('>', name_end);
    if (gt == std::string_view::npos) break;
    std::string_view name = body.substr(lt + 1, name_end - lt - 1);
    auto attrs = parse_xml_attrs(body.substr(name_end, gt - name_end));
    std::size_t after_tag = gt + 1;
    pos = after_tag;

    if (name == "text") {
      auto close = find_text_close(after_tag);
      if (auto text = attr(attrs, "body")) {
        auto trimmed = uni::trim(*text);
        if (!trimmed.empty()) blocks.push_back(Block{Block::Text{std::string(trimmed)}});
        if (close != std::string_view::npos) pos = close + 7;
      } else if (close != std::string_view::npos) {
        auto content = stripped_trimmed(body.substr(after_tag, close - after_tag));
        if (!content.empty()) blocks.push_back(Block{Block::Text{std::move(content)}});
        pos = close + 7;
      }
    } else if (name == "list") {
      auto close = body.find("</list>", after_tag);
      if (close == std::string_view::npos) break;
      Block::List list;
      list.ordered = attr(attrs, "ordered") == "true";
      auto items = body.substr(after_tag, close - after_tag);
      for (const auto& span : delimited_spans(items, xml_item_open_re(), xml_item_close_re())) {
        auto item = stripped_trimmed(items.substr(span.inner_start, span.inner_end - span.inner_start));
        if (!item.empty()) list.items.push_back(std::move(item));
      }
      if (!list.items.empty()) blocks.push_back(Block{std::move(list)});
      pos = close + 7;
    } else if (name == "metric_card") {
      auto label = attr(attrs, "label");
      auto value = attr(attrs, "value");
      if (label && value)
        blocks.push_back(Block{Block::MetricCard{*label, *value, attr(attrs, "trend"), attr(attrs, "color")}});
    } else if (name == "section_heading") {
      if (auto text = attr(attrs, "text")) {
        std::optional<std::uint8_t> level;
        if (auto raw = attr(attrs, "level")) level = read_decimal<std::uint8_t>(*raw, 255);
        blocks.push_back(Block{Block::SectionHeading{*text, level}});
      }
    } else if (name == "status_indicator") {
      auto status = attr(attrs, "status");
      auto label = attr(attrs, "label");
      if (status && label) blocks.push_back(Block{Block::StatusIndicator{*status, *label, attr(attrs, "text")}});
    }
  }
  return blocks;
}

// The lead text and the blocks of an answer text holding "<content_blocks …>".
std::vector<Block> read_xml_blocks(std::string_view text, std::size_t open) {
  auto lead = uni::trim(text.substr(0, open));
  auto body_start = text.find('>', open) + 1;
  auto body_end = text.find("</content_blocks>", body_start);
  auto body = text.substr(body_start, body_end == std::string_view::npos ? std::string_view::npos : body_end - body_start);
  auto blocks = scan_xml_blocks(body);
  if (!lead.empty()) blocks.insert(blocks.begin(), Block{Block::Text{std::string(lead)}});
  return blocks;
}

std::string render_blocks(const std::vector<Block>& blocks) {
  std::vector<std::string> pieces;
  for (const auto& block : blocks) {
    std::visit(
        [&](const auto& b) {
          using B = std::decay_t<decltype(b)>;
          if constexpr (std::is_same_v<B, Block::Text>) {
            pieces.push_back(b.body);
          } else if constexpr (std::is_same_v<B, Block::List>) {
            for (const auto& item : b.items) pieces.push_back("- " + item);
          } else if constexpr (std::is_same_v<B, Block::SectionHeading>) {
            pieces.push_back(b.text);
          } else if constexpr (std::is_same_v<B, Block::MetricCard>) {
            pieces.push_back(b.label + ": " + b.value);
          } else if constexpr (std::is_same_v<B, Block::StatusIndicator>) {
            pieces.push_back(b.text && !b.text->empty() ? b.label + ": " + *b.text : b.label);
          }
          // Tables never come from markup.
        },
        block.value);
  }
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += "\n\n";
    out += pieces[i];
  }
  return out;
}

void cite(ChatAnswerResult& result, const ChatChunk& chunk, std::uint32_t marker) {
  result.cited_chunk_ids.push_back(chunk.chunk_id);
  result.citation_map.push_back(CitationMapEntry{chunk.chunk_id, chunk.title, marker});
}

// Every citation resolves to a chunk that was in the prompt, or is dropped.
void resolve_citations(ChatAnswerResult& result, const std::vector<LlmCitation>& citations,
                       const std::vector<ChatChunk>& chunks) {
  std::unordered_map<std::string_view, const ChatChunk*> by_id;
  for (const auto& chunk : chunks) by_id[chunk.chunk_id] = &chunk;  // a repeated id finds the later chunk
  auto at_position = [&](std::uint64_t n) -> const ChatChunk* {
    return n >= 1 && n <= chunks.size() ? &chunks[n - 1] : nullptr;
  };

  std::set<std::pair<std::uint32_t, std::string>> accepted;
  for (const auto& citation : citations) {
    const ChatChunk* chunk = nullptr;
    if (auto it = by_id.find(citation.chunk_id); it != by_id.end()) chunk = it->second;
    if (!chunk) chunk = at_position(citation.marker);
    if (!chunk) {
      if (auto n = read_decimal<std::uint64_t>(citation.chunk_id, std::numeric_limits<std::uint64_t>::max()))
        chunk = at_position(*n);
    }
    if (!chunk) continue;
    if (!accepted.emplace(citation.marker, chunk->chunk_id).second) continue;
    cite(result, *chunk, citation.marker);
  }

  if (result.cited_chunk_ids.empty() && !chunks.empty() && !retrieval::deep_context_enabled()) {
    for (std::uint32_t n = 1; n <= kDefaultCitations && n <= chunks.size(); ++n) cite(result, chunks[n - 1], n);
  }
}

std::string excerpt_of(const ChatChunk& chunk) {
  auto excerpt = uni::trim(chunk.text);
  // Skip the header lines of a rendered mail.
  if (auto gap = excerpt.find("\n\n"); gap != std::string_view::npos) {
    auto body = uni::trim(excerpt.substr(gap + 2));
    if (!body.empty()) excerpt = body;
  }
  if (excerpt.size() <= kExcerptBytes) return std::string(excerpt);
  std::string out(excerpt.substr(0, uni::floor_char_boundary(excerpt, kExcerptBytes)));
  out += "…";
  return out;
}

}  // namespace

std::string strip_xml_tags(std::string_view text) { return xml_tag_strip_re().replace_all_literal(text, ""); }

std::map<std::string, std::string> parse_xml_attrs(std::string_view attributes) {
  std::map<std::string, std::string> out;
  for (const auto& m : xml_attr_re().find_all(attributes)) out[std::string(m.group(1))] = std::string(m.group(2));
  return out;
}

std::optional<ChatAnswerResult> validate_answer(const LlmAnswer& answer, const std::vector<ChatChunk>& chunks) {
  ChatAnswerResult result;
  std::string prose = answer.answer;
  if (!answer.content_blocks.empty()) {
    result.content_blocks = answer.content_blocks;
  } else if (auto open = answer.answer.find("<content_blocks");
             open != std::string::npos && answer.answer.find('>', open) != std::string::npos) {
    std::string text = valid_utf8(answer.answer);
    auto blocks = read_xml_blocks(text, text.find("<content_blocks"));
    if (!blocks.empty()) {
      prose = render_blocks(blocks);
      result.content_blocks = std::move(blocks);
    }
  }

  result.answer = normalize_answer_text(prose);
  if (uni::trim(result.answer).empty() && result.content_blocks.empty()) return std::nullopt;
  resolve_citations(result, answer.citations, chunks);
  return result;
}

ChatAnswerResult fallback_answer(const std::vector<ChatChunk>& chunks, std::optional<std::string_view> reason) {
  ChatAnswerResult result;
  std::string& prose = result.answer;
  if (reason) {
    prose += *reason;
    prose += '\n';
  }
  prose += kFallbackHeader;
  prose += '\n';
  for (std::uint32_t n = 1; n <= kFallbackChunks && n <= chunks.size(); ++n) {
    const auto& chunk = chunks[n - 1];
    prose += "- " + excerpt_of(chunk) + " [" + std::to_string(n) + "]\n";
    cite(result, chunk, n);
  }
  prose += '\n';
  prose += kFallbackFooter;
  return result;
}

}  // namespace parvix::pipelines::chat::answer
