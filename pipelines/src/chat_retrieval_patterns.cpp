// The fixed patterns of chat retrieval, compiled once.
#include "parvix/pipelines/chat_retrieval_patterns.hpp"

#include <optional>
#include <string_view>

#include <spdlog/spdlog.h>

namespace parvix::pipelines::chat::retrieval {

namespace {

std::optional<core::Regex> compile_logged(std::string_view name, std::string_view pattern,
                                          core::RegexOptions options = {}) {
  auto re = core::Regex::compile(pattern, options);
  if (!re) {
    spdlog::error("chat retrieval: pattern {} failed to compile: {}", name, re.error().message);
    return std::nullopt;
  }
  return std::move(*re);
}

const core::Regex* get(const std::optional<core::Regex>& re) { return re ? &*re : nullptr; }

}  // namespace

const core::Regex* IMPORT_PREFIX_RE() {
  static const auto re = compile_logged("import-prefix", R"(^imp_\d+_)");
  return get(re);
}

const core::Regex* HTML_TAG_RE() {
  static const auto re = compile_logged("html-tag", "<[^>]+>");
  return get(re);
}

const core::Regex* QUOTED_BLOCK_RE() {
  // For one line, the same as "(?m)^>+.*$|On .+ wrote:|From:.*Sent:.*To:|-----Original Message-----|_{32}",
  // written so that a crafted line of outside mail cannot make it backtrack for
  // long: the first "On " (or "From:", then "Sent:") leaves the most room for the
  // rest, so the search tries only that one from the line's start.
  static const auto re = compile_logged("quoted-block",
                                        R"(\A>|\A(?>.*?On ).+ wrote:|\A(?>.*?From:)(?>.*?Sent:).*To:)"
                                        R"(|-----Original Message-----|________________________________)");
  return get(re);
}

const core::Regex* SIGNATURE_RE() {
  static const auto re = compile_logged(
      "signature", "(?mi)^(--|____|Sent from my|Get Outlook|This email and any|CONFIDENTIAL|DISCLAIMER)");
  return get(re);
}

const core::Regex* QUOTED_PHRASE_RE() {
  static const auto re = compile_logged("quoted-phrase", "[\"“”‘’]([^\"“”‘’]{2,80})[\"“”‘’]");
  return get(re);
}

const core::Regex* USAGE_PHRASE_RE() {
  static const auto re = compile_logged(
      "usage-phrase", R"(\b(how (do|can|would) i|how to|where (do|can) i|is there a (way|setting|feature))\b)");
  return get(re);
}

}  // namespace parvix::pipelines::chat::retrieval
