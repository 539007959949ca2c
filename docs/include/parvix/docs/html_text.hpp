#pragma once
// HTML to plain text for people and models: the page's visible text in reading
// order, paragraphs apart, lines wrapped at a width, lists marked, quotes
// prefixed with "> ", links followed by their address.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace parvix::docs {

struct HtmlTextError {
  std::string message;
  const std::string& text() const { return message; }
};

// Renders UTF-8 HTML (a declared charset is ignored: the text is already
// decoded). Fails only when the parser gives no document for non-blank input.
std::expected<std::string, HtmlTextError> html_to_text(std::string_view html, std::size_t width = 100);

}  // namespace parvix::docs
