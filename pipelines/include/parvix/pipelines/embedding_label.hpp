#pragma once
// The model labels stored beside vectors, compared so that aliases of one
// built-in model count as the same model and any other label only as itself.
#include <string>
#include <string_view>

namespace parvix::pipelines {

// The label trimmed and mapped through the built-in model's aliases: its short
// and full names and the empty label give the full name; any other label stays
// as written (trimmed).
std::string normalize_vector_label(std::string_view label);

// Whether a vector labelled `stored` was made by another model than `active`.
bool vector_label_is_stale(std::string_view stored, std::string_view active);

}  // namespace parvix::pipelines
