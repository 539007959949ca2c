// The XML pull tokenizer for Office document parts.
#include "parvix/docs/xml_pull.hpp"

#include <charconv>

#include "parvix/core/unicode.hpp"

namespace parvix::docs::xml {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Length of the reference at `at` ("&name;" or "&#…;"), 0 when malformed.
std::size_t reference_length(std::string_view s, std::size_t at) {
  const auto semi = s.find(';', at + 1);
  if (semi == std::string_view::npos || semi == at + 1 || semi - at > 32) return 0;
  for (std::size_t i = at + 1; i < semi; ++i) {
    const char c = s[i];
    if (is_space(c) || c == '&' || c == '<') return 0;
  }
  return semi - at + 1;
}

std::string line_of(std::string_view doc, std::size_t pos) {
  std::size_t line = 1;
  for (std::size_t i = 0; i < pos && i < doc.size(); ++i)
    if (doc[i] == '\n') ++line;
  return " at line " + std::to_string(line);
}

}  // namespace

PullReader::PullReader(std::string_view document) : doc_(document) {
  if (doc_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
}

std::expected<Event, std::string> PullReader::next() {
  if (pos_ >= doc_.size()) return Event{EventKind::Eof, {}, {}};
  if (doc_[pos_] == '<') return markup();
  const std::size_t start = pos_;
  const std::size_t lt = doc_.find('<', pos_);
  pos_ = lt == std::string_view::npos ? doc_.size() : lt;
  const std::string_view text = doc_.substr(start, pos_ - start);
  for (std::size_t i = text.find('&'); i != std::string_view::npos; i = text.find('&', i + 1))
    if (reference_length(text, i) == 0) return std::unexpected("bare '&' in text" + line_of(doc_, start + i));
  return Event{EventKind::Text, {}, text};
}

std::expected<Event, std::string> PullReader::markup() {
  const std::size_t start = pos_;
  auto cut = [&] { return std::unexpected("unexpected end of input inside markup" + line_of(doc_, start)); };
  auto until = [&](std::string_view close, EventKind kind, std::size_t skip) -> std::expected<Event, std::string> {
    const auto end = doc_.find(close, start + skip);
    if (end == std::string_view::npos) return cut();
    pos_ = end + close.size();
    return Event{kind, {}, doc_.substr(start + skip, end - start - skip)};
  };
  const std::string_view rest = doc_.substr(start);
  if (rest.starts_with("<!--")) return until("-->", EventKind::Comment, 4);
  if (rest.starts_with("<![CDATA[")) return until("]]>", EventKind::CData, 9);
  if (rest.starts_with("<?")) return until("?>", EventKind::Instruction, 2);
  if (rest.starts_with("<!")) {
    // A document type (possibly with an internal subset) is skipped unread.
    int depth = 0;
    for (std::size_t i = start + 2; i < doc_.size(); ++i) {
      const char c = doc_[i];
      if (c == '[') ++depth;
      else if (c == ']') --depth;
      else if (c == '>' && depth <= 0) {
        pos_ = i + 1;
        return Event{EventKind::DocType, {}, doc_.substr(start, pos_ - start)};
      }
    }
    return cut();
  }
  const bool closing = rest.starts_with("</");
  std::size_t i = start + (closing ? 2 : 1);
  const std::size_t name_start = i;
  while (i < doc_.size() && !is_space(doc_[i]) && doc_[i] != '>' && doc_[i] != '/') ++i;
  const std::string_view name = doc_.substr(name_start, i - name_start);
  // Attributes: skip to the closing ">" outside quotes.
  char quote = 0;
  for (; i < doc_.size(); ++i) {
    const char c = doc_[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      break;
    }
  }
  if (i >= doc_.size()) return cut();
  pos_ = i + 1;
  if (name.empty()) return std::unexpected("empty tag name" + line_of(doc_, start));
  if (closing) {
    if (open_.empty() || open_.back() != name)
      return std::unexpected("mismatched end tag: expected </" + std::string(open_.empty() ? "" : open_.back()) +
                             ">, found </" + std::string(name) + ">" + line_of(doc_, start));
    open_.pop_back();
    return Event{EventKind::End, name, {}};
  }
  if (doc_[i - 1] == '/') return Event{EventKind::Empty, name, {}};
  open_.push_back(name);
  return Event{EventKind::Start, name, {}};
}

std::string_view local_name(std::string_view qualified) {
  const auto colon = qualified.find(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

std::optional<std::string> unescape(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size();) {
    if (raw[i] != '&') {
      out += raw[i++];
      continue;
    }
    const std::size_t len = reference_length(raw, i);
    if (len == 0) return std::nullopt;
    const std::string_view body = raw.substr(i + 1, len - 2);
    i += len;
    if (body == "lt") out += '<';
    else if (body == "gt") out += '>';
    else if (body == "amp") out += '&';
    else if (body == "apos") out += '\'';
    else if (body == "quot") out += '"';
    else if (body.starts_with('#')) {
      std::uint32_t cp = 0;
      const bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
      const std::string_view digits = body.substr(hex ? 2 : 1);
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
      if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || cp == 0 || cp > 0x10FFFF ||
          (cp >= 0xD800 && cp <= 0xDFFF))
        return std::nullopt;
      core::unicode::append_utf8(out, static_cast<char32_t>(cp));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

std::vector<std::string_view> split_at_references(std::string_view raw) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = raw.find('&'); i != std::string_view::npos; i = raw.find('&', start)) {
    const std::size_t len = reference_length(raw, i);
    if (len == 0) break;
    pieces.push_back(raw.substr(start, i - start));
    start = i + len;
  }
  pieces.push_back(raw.substr(start));
  return pieces;
}

}  // namespace parvix::docs::xml
