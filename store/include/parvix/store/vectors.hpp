#pragma once
// The one embedding vector per mail, document and project.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/store/error.hpp"
#include "parvix/store/sqlite.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

// The vector as stored: each element a little-endian IEEE-754 float, packed.
Blob encode_embedding(std::span<const float> embedding);
// The floats of a stored vector; trailing bytes that do not make a whole
// float are ignored, so nothing past the blob's end is ever read.
std::vector<float> decode_embedding(std::span<const std::uint8_t> blob);
// The name of the nearest-neighbour table of mail vectors of one dimension.
std::string email_ann_table_name(std::int64_t dimension);

StoreResult<void> upsert_email_vector(const ValidatedStore& store, std::int64_t email_id,
                                      std::span<const float> embedding, const std::optional<std::string>& model_id);
StoreResult<void> upsert_document_vector(const ValidatedStore& store, std::string_view doc_id,
                                         std::span<const float> embedding, const std::optional<std::string>& model_id);
StoreResult<void> upsert_project_vector(const ValidatedStore& store, std::int64_t project_id,
                                        std::span<const float> embedding, const std::optional<std::string>& model_id,
                                        const std::optional<std::string>& source_text);
// Removes the mail's vector, and its row of the nearest-neighbour table of its
// dimension when that table exists (best effort).
StoreResult<void> delete_email_vector(const ValidatedStore& store, std::int64_t email_id);

}  // namespace parvix::store
