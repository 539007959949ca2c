// HTML to plain text over libxml2's HTML parser.
#include "parvix/docs/html_text.hpp"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "parvix/core/unicode.hpp"

namespace parvix::docs {

namespace {

// Deeper element trees are flattened to their text, so hostile nesting cannot
// exhaust the stack.
constexpr int kMaxDepth = 200;
constexpr std::string_view kRule = "________________________________";

std::string lower_ascii(const xmlChar* s) {
  std::string out = s ? reinterpret_cast<const char*>(s) : "";
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string attribute(xmlNode* node, const char* name) {
  xmlChar* v = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (!v) return {};
  std::string out(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return out;
}

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool hidden(xmlNode* node) {
  std::string style = attribute(node, "style");
  std::string compact;
  for (char c : style)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') compact += static_cast<char>(std::tolower(c));
  return compact.find("display:none") != std::string::npos;
}

class Renderer {
 public:
  explicit Renderer(std::size_t width) : width_(std::max<std::size_t>(width, 20)) {}

  void render(xmlNode* node, int depth) {
    for (xmlNode* child = node; child; child = child->next) visit(child, depth);
  }

  std::string finish() {
    flush();
    std::string out;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (i) out += '\n';
      out += core::unicode::trim_end(lines_[i]);
    }
    return std::string(core::unicode::trim(out));
  }

 private:
  void visit(xmlNode* node, int depth) {
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
      text(reinterpret_cast<const char*>(node->content ? node->content : BAD_CAST ""));
      return;
    }
    if (node->type != XML_ELEMENT_NODE) return;
    const std::string name = lower_ascii(node->name);
    if (is_one_of(name, {"script", "style", "head", "title", "template", "img", "svg"}) || hidden(node)) return;
    if (depth >= kMaxDepth) {
      xmlChar* content = xmlNodeGetContent(node);
      if (content) {
        text(reinterpret_cast<const char*>(content));
        xmlFree(content);
      }
      return;
    }
    if (name == "br") return line_break();
    if (name == "hr") {
      block(2);
      emit_line(prefix_ + std::string(kRule));
      raise_gap(2);
      return;
    }
    if (name == "pre") return preformatted(node, depth);
    if (name == "a") return anchor(node, depth);
    if (name == "blockquote") {
      block(2);
      const auto saved = prefix_;
      prefix_ += "> ";
      render(node->children, depth + 1);
      block(2);
      prefix_ = saved;
      return;
    }
    if (name == "ul" || name == "ol") return list(node, depth, name == "ol");
    if (name == "li") return list_item(node, depth, "* ");
    if (name == "td" || name == "th") {
      if (!para_.empty() && para_.back() != ' ') para_ += " | ";
      render(node->children, depth + 1);
      return;
    }
    if (is_one_of(name, {"p", "h1", "h2", "h3", "h4", "h5", "h6", "table", "dl", "figure", "address"})) {
      block(2);
      render(node->children, depth + 1);
      block(2);
      return;
    }
    if (is_one_of(name, {"div", "tr", "section", "article", "header", "footer", "main", "nav", "aside", "dt", "dd",
                         "center", "form", "fieldset", "caption", "thead", "tbody", "tfoot", "body", "html"})) {
      block(1);
      render(node->children, depth + 1);
      block(1);
      return;
    }
    render(node->children, depth + 1);
  }

  // Inline text: runs of white space (the no-break space included) become one blank.
  void text(std::string_view s) {
    for (std::size_t pos = 0; pos < s.size();) {
      const auto start = pos;
      char32_t c = core::unicode::decode_next(s, pos);
      if (core::unicode::is_white_space(c)) {
        if (!para_.empty() && para_.back() != ' ') para_ += ' ';
      } else {
        para_.append(s.substr(start, pos - start));
      }
    }
  }

  void anchor(xmlNode* node, int depth) {
    const auto before = para_.size();
    render(node->children, depth + 1);
    std::string href(core::unicode::trim(attribute(node, "href")));
    const std::string lower = core::unicode::ascii_lower(href);
    if (!(lower.starts_with("http://") || lower.starts_with("https://"))) return;
    std::string shown(core::unicode::trim(std::string_view(para_).substr(std::min(before, para_.size()))));
    if (shown.empty() || shown == href) return;
    if (!para_.empty() && para_.back() != ' ') para_ += ' ';
    para_ += "<" + href + ">";
  }

  void list(xmlNode* node, int depth, bool ordered) {
    block(list_depth_ == 0 ? 2 : 1);
    ++list_depth_;
    long number = 1;
    if (ordered) {
      auto start = attribute(node, "start");
      try {
        if (!start.empty()) number = std::stol(start);
      } catch (...) {
      }
    }
    for (xmlNode* child = node->children; child; child = child->next) {
      if (child->type == XML_ELEMENT_NODE && lower_ascii(child->name) == "li") {
        list_item(child, depth + 1, ordered ? std::to_string(number++) + ". " : "* ");
      } else {
        visit(child, depth + 1);
      }
    }
    --list_depth_;
    block(list_depth_ == 0 ? 2 : 1);
  }

  // The item's lines hang under its text: the marker on the first, blanks of its width after.
  void list_item(xmlNode* node, int depth, std::string marker) {
    block(1);
    const auto saved = prefix_;
    prefix_ += std::string(marker.size(), ' ');
    marker_ = std::move(marker);
    render(node->children, depth + 1);
    block(1);
    marker_.clear();
    prefix_ = saved;
  }

  void preformatted(xmlNode* node, int depth) {
    block(2);
    xmlChar* content = xmlNodeGetContent(node);
    std::string body = content ? reinterpret_cast<const char*>(content) : "";
    if (content) xmlFree(content);
    std::size_t start = 0;
    if (body.starts_with("\n")) start = 1;
    while (start <= body.size()) {
      auto nl = body.find('\n', start);
      if (nl == std::string::npos) nl = body.size();
      std::string line = body.substr(start, nl - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!(nl == body.size() && line.empty())) emit_line(prefix_ + line);
      start = nl + 1;
    }
    raise_gap(2);
  }

  void line_break() {
    if (!para_.empty() || !marker_.empty()) {
      flush();
      raise_gap(std::max(gap_, 1));
    } else {
      raise_gap(std::min(gap_ + 1, 2));
    }
  }

  void block(int gap) {
    flush();
    raise_gap(std::max(gap_, gap));
  }

  // A blank line between a quote and the text around it belongs to the outer
  // level, so it carries the shorter of the prefixes it lies between.
  void raise_gap(int gap) {
    if (gap_ == 0 || prefix_.size() < gap_prefix_.size()) gap_prefix_ = prefix_;
    gap_ = gap;
  }

  // Emits the paragraph gathered so far, wrapped, with the prefix and list marker.
  void flush() {
    std::string text(core::unicode::trim(para_));
    para_.clear();
    if (text.empty()) return;
    // Inside a list item the prefix already holds the marker's width.
    const std::string first =
        marker_.empty() ? prefix_ : prefix_.substr(0, prefix_.size() - std::min(prefix_.size(), marker_.size())) + marker_;
    const std::string& rest = prefix_;
    marker_.clear();
    std::string line = first;
    std::size_t line_chars = core::unicode::char_count(first);
    bool line_has_word = false;
    for (auto word : core::unicode::split_white_space(text)) {
      const auto n = core::unicode::char_count(word);
      if (line_has_word && line_chars + 1 + n > width_) {
        emit_line(line);
        line = rest;
        line_chars = core::unicode::char_count(rest);
        line_has_word = false;
      }
      if (line_has_word) {
        line += ' ';
        ++line_chars;
      }
      line.append(word);
      line_chars += n;
      line_has_word = true;
    }
    emit_line(line);
  }

  void emit_line(const std::string& line) {
    if (!lines_.empty()) {
      const auto& sep = gap_prefix_.size() < prefix_.size() ? gap_prefix_ : prefix_;
      if (gap_ >= 2) lines_.emplace_back(core::unicode::trim_end(sep));
    }
    gap_ = 0;
    if (lines_.empty() && core::unicode::trim(line).empty()) return;
    lines_.push_back(line.find_first_not_of(' ') == std::string::npos ? prefix_ : line);
  }

  std::size_t width_;
  std::vector<std::string> lines_;
  std::string para_;
  std::string prefix_;
  std::string marker_;
  int gap_ = 0;
  std::string gap_prefix_;
  int list_depth_ = 0;
};

}  // namespace

std::expected<std::string, HtmlTextError> html_to_text(std::string_view html, std::size_t width) {
  static std::once_flag init;
  std::call_once(init, [] { xmlInitParser(); });
  if (core::unicode::trim(html).empty()) return std::string();
  if (html.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
    return std::unexpected(HtmlTextError{"HTML too large"});
  const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC;
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
      htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8", options), &xmlFreeDoc);
  if (!doc) return std::unexpected(HtmlTextError{"the HTML parser produced no document"});
  Renderer renderer(width);
  renderer.render(xmlDocGetRootElement(doc.get()), 0);
  return renderer.finish();
}

}  // namespace parvix::docs
