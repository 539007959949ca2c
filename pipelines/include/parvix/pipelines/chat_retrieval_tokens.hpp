#pragma once
// The content words of a question or chunk.
#include <string>
#include <string_view>
#include <vector>

namespace parvix::pipelines::chat::retrieval {

// The text cut at every character that is neither a Unicode letter nor a
// number, each piece lower-cased, empty pieces and 29 stop words dropped; text
// order and repeats are kept.
std::vector<std::string> tokenize_non_stopwords(std::string_view text);

}  // namespace parvix::pipelines::chat::retrieval
