#pragma once
// The fixed regular expressions of chat retrieval, each compiled once on first
// use. A pattern that fails to compile is logged and reads as none; callers then
// skip the step it serves.
#include "parvix/core/regex.hpp"

namespace parvix::pipelines::chat::retrieval {

// "^imp_\d+_": the prefix an imported copy of a document carries before the id it copies.
const core::Regex* IMPORT_PREFIX_RE();
// An HTML tag.
const core::Regex* HTML_TAG_RE();
// A line (without its line feed) that opens or belongs to a quoted reply.
const core::Regex* QUOTED_BLOCK_RE();
// The start of a signature or disclaimer, at a line start, any case.
const core::Regex* SIGNATURE_RE();
// A phrase of 2 to 80 characters between two quotation marks (the straight
// double quote or a curly double or single quote), captured as group 1.
const core::Regex* QUOTED_PHRASE_RE();
// A how-to phrase about using the product ("how do i", "is there a setting"),
// for lower-cased questions.
const core::Regex* USAGE_PHRASE_RE();

}  // namespace parvix::pipelines::chat::retrieval
