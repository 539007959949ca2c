// Reference-document snippets: the texts of the organisation's enabled
// reference sources, for deal prompts, chat answers and methodology extraction.
#include <spdlog/spdlog.h>

#include "parvix/core/unicode.hpp"
#include "parvix/pipelines/deal_context.hpp"
#include "parvix/store/prompt_attachments.hpp"
#include "parvix/store/repo_settings.hpp"

namespace parvix::pipelines {

std::vector<ReferenceDocSnippet> load_reference_doc_snippets(const store::ValidatedStore& store) {
  auto settings = store::get_settings(store);
  if (!settings) {
    spdlog::debug("load_reference_doc_snippets: could not load settings: {}", settings.error().text());
    return {};
  }
  std::vector<ReferenceDocSnippet> out;
  for (const auto& source : settings->reference_sources) {
    if (!source.enabled) continue;
    auto attachments = store::list_prompt_attachments(store, "reference_source", source.source_id);
    if (!attachments) continue;
    for (const auto& attachment : *attachments) {
      const auto text = core::unicode::trim(attachment.extracted_text);
      if (text.empty()) continue;
      out.push_back(ReferenceDocSnippet{source.source_id, source.label, source.tags, attachment.filename,
                                        std::string(text)});
    }
  }
  spdlog::debug("load_reference_doc_snippets: loaded reference doc snippets count={}", out.size());
  return out;
}

}  // namespace parvix::pipelines
