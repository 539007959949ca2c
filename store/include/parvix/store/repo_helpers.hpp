#pragma once
// Small helpers of the repository that several programs' parts share: the
// pipeline-lease switch and holder host, note slugs and wiki-link targets,
// source claim id lists and the prompt attachment row mapping. (The content
// reference reader and the family summary mapping are in
// document_families.hpp; the cloud provider list in repo_ai_usage.hpp.)
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/people.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/sqlite.hpp"

namespace parvix::store {

namespace pipeline_lease {

// True only when PARVIX_PIPELINE_LEASE is exactly "true", "TRUE" or "1".
bool lease_enabled();

// HOSTNAME when set (even empty), else COMPUTERNAME, else "unknown".
std::string hostname_best_effort();

}  // namespace pipeline_lease

// The slug of a note title: ASCII letters lower-cased, digits kept, runs of
// blanks, hyphens and underscores one hyphen, everything else dropped, no
// hyphen at either end; "untitled-note" when nothing is left.
std::string slugify_note_title(std::string_view title);

// The slugs of the notes a body links to with [[target]] or [[target|label]],
// each once, in order of first appearance.
std::vector<std::string> extract_wikilink_targets(std::string_view body);

// The list with the trimmed claim id added at its end, unless it is absent,
// blank or listed already.
std::vector<std::string> append_source_claim_id(std::vector<std::string> ids,
                                                const std::optional<std::string>& claim_id);

// A `prompt_attachments` row; the later columns (summary, cloud document,
// digest, sync and delete times) are none when the query did not select them.
StoreResult<core::PromptAttachment> row_to_prompt_attachment(const Row& row);

}  // namespace parvix::store
