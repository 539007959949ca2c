#pragma once
// The knowledge-base excerpts as a Markdown block for a model prompt, within a
// character budget.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/pipelines/kb_retriever.hpp"

namespace parvix::pipelines::kb {

inline constexpr std::string_view kKnowledgeBaseHeader =
    "\n## Knowledge Base (most relevant excerpts \u2014 cite sources in your reply)\n\n";

// "parent/file" of a stored path, else the file name, else the path as stored.
std::string display_name_for(std::string_view path);

// Nothing for no chunks. Each excerpt is capped at (budget − header) / count
// characters, kept within 300..2000; entries stop once the budget would be
// passed, the first one excepted.
std::optional<std::string> render_knowledge_base_block(const std::vector<RetrievedChunk>& chunks,
                                                       std::size_t max_block_chars);

}  // namespace parvix::pipelines::kb
