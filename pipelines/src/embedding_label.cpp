// Vector model labels compared after alias normalisation.
#include "parvix/pipelines/embedding_label.hpp"

#include "parvix/ai/embedded_provider.hpp"
#include "parvix/core/unicode.hpp"

namespace parvix::pipelines {

std::string normalize_vector_label(std::string_view label) {
  const std::string_view trimmed = core::unicode::trim(label);
  const std::string_view canonical = ai::canonical_embedded_model(trimmed).name;
  // Every unknown name maps to the default model; it must keep its own name.
  if (canonical == ai::kDefaultEmbeddedModel && !trimmed.empty() && trimmed != "bge-small-en-v1.5" &&
      trimmed != ai::kDefaultEmbeddedModel)
    return std::string(trimmed);
  return std::string(canonical);
}

bool vector_label_is_stale(std::string_view stored, std::string_view active) {
  return normalize_vector_label(stored) != normalize_vector_label(active);
}

}  // namespace parvix::pipelines
