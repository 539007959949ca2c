#include "parvix/store/subtype_suggestions.hpp"

#include "repo_support.hpp"

namespace parvix::store::subtype_classifier {

namespace {

constexpr std::string_view kReadSuggestion =
    "SELECT subtype, confidence, rationale, created_at FROM project_subtype_suggestions WHERE project_id = ?1";

StoreResult<std::optional<SubtypeSuggestion>> read_on(Connection& conn, std::int64_t project_id) {
  auto st = PARVIX_TRY(conn.prepare(kReadSuggestion, project_id));
  std::optional<SubtypeSuggestion> out;
  PARVIX_TRY(st.for_each([&](const Row& row) -> StoreResult<void> {
    SubtypeSuggestion s;
    std::optional<StoreError> e;
    using repo_detail::read_named;
    (void)(read_named(row, "subtype", s.subtype, e) && read_named(row, "confidence", s.confidence, e) &&
           read_named(row, "rationale", s.rationale, e) && read_named(row, "created_at", s.created_at, e));
    if (e) return std::unexpected(std::move(*e));
    out = std::move(s);
    return {};
  }));
  return out;
}

}  // namespace

void SubtypeSuggestion::read_json(core::json::ObjectReader& r) {
  r.required("subtype", subtype)
      .required("confidence", confidence)
      .optional("rationale", rationale)
      .required("created_at", created_at);
}

void SubtypeSuggestion::write_json(core::json::ObjectWriter& w) const {
  w.field("subtype", subtype).field("confidence", confidence).field("rationale", rationale).field("created_at",
                                                                                                  created_at);
}

std::optional<SubtypeSuggestion> read_suggestion(const ValidatedStore& store, std::int64_t project_id) {
  auto conn = store.acquire();
  if (!conn) return std::nullopt;
  auto s = read_on(**conn, project_id);
  if (!s) return std::nullopt;
  return std::move(*s);
}

StoreResult<void> delete_suggestion(const ValidatedStore& store, std::int64_t project_id) {
  auto conn = PARVIX_TRY(store.acquire());
  PARVIX_TRY(conn->execute("DELETE FROM project_subtype_suggestions WHERE project_id = ?1", project_id));
  return {};
}

StoreResult<std::optional<std::string>> confirm_suggestion(const ValidatedStore& store, std::int64_t project_id,
                                                           std::int64_t now) {
  auto conn = PARVIX_TRY(store.acquire());
  auto tx = PARVIX_TRY(Transaction::begin(*conn));
  auto suggestion = PARVIX_TRY(read_on(tx.connection(), project_id));
  if (!suggestion) return std::optional<std::string>{};
  auto changed = PARVIX_TRY(tx->execute("UPDATE projects SET project_subtype = ?1, updated_at = ?2 WHERE id = ?3",
                                        suggestion->subtype, now, project_id));
  if (changed == 0) return std::optional<std::string>{};
  PARVIX_TRY(tx->execute("DELETE FROM project_subtype_suggestions WHERE project_id = ?1", project_id));
  PARVIX_TRY(tx.commit());
  return std::optional<std::string>(std::move(suggestion->subtype));
}

}  // namespace parvix::store::subtype_classifier
