// Document family lists, versions and pinning.
#include "parvix/store/document_families.hpp"

#include <fmt/format.h>

#include "parvix/store/validated_store.hpp"
#include "repo_support.hpp"

namespace parvix::store {

namespace {

using repo_detail::read_named;

std::optional<std::int64_t> int_member(const json::Value& obj, std::string_view key) {
  auto it = obj.find(key);
  if (it == obj.end()) return std::nullopt;
  if (it->is_number_unsigned()) {
    auto u = it->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::nullopt;
}

// A column read as text, none when it is missing, NULL or of another type.
std::optional<std::string> text_or_none(const Row& row, std::string_view name) {
  auto i = row.index_of(name);
  if (!i || sqlite3_column_type(row.handle(), *i) != SQLITE_TEXT) return std::nullopt;
  auto v = row.get<std::string>(*i);
  return v ? std::optional<std::string>(std::move(*v)) : std::nullopt;
}

// The integer "attachment_id" of a content reference, in SQL; NULL for text
// that is not JSON (CASE evaluates its branches lazily).
#define PARVIX_ATTACHMENT_ID_OF(col)                                                         \
  "CASE WHEN json_valid(" col ") THEN CASE WHEN json_type(" col ", '$.attachment_id') = " \
  "'integer' THEN json_extract(" col ", '$.attachment_id') END END"

constexpr std::string_view kFamilyColumns = R"SQL(
SELECT f.id AS family_id, f.display_name, f.doc_kind, f.doc_subtype, f.version_count, f.first_seen_at,
       f.last_seen_at, f.primary_project_id, f.pinned, f.latest_doc_id,
       d.source_system AS latest_source_system, d.content_ref_json AS latest_content_ref,
       e.from_email AS latest_from_email, e.from_name AS latest_from_name, e.direction AS latest_direction
FROM document_families f
LEFT JOIN documents d ON d.doc_id = f.latest_doc_id
LEFT JOIN attachments a ON a.id = )SQL" PARVIX_ATTACHMENT_ID_OF("d.content_ref_json") R"SQL(
LEFT JOIN emails e ON e.id = a.email_id
WHERE (?1 IS NULL OR f.doc_kind = ?1) AND f.id IN )SQL";

constexpr std::string_view kPageTail = "\nORDER BY f.last_seen_at DESC, f.id DESC LIMIT ?2 OFFSET ?3";

// Families with an attachment version whose mail one of `people` sent or received.
#define PARVIX_FAMILIES_BY_MAIL(people)                                                                  \
  "SELECT dv.family_id FROM documents dv "                                                                \
  "JOIN attachments av ON av.id = " PARVIX_ATTACHMENT_ID_OF("dv.content_ref_json") " "                   \
  "JOIN emails ev ON ev.id = av.email_id "                                                                \
  "WHERE dv.doc_type = 'attachment_sample' AND dv.family_id IS NOT NULL AND ("                            \
  "ev.from_email IN (" people ") OR EXISTS (SELECT 1 FROM email_recipients r "                            \
  "WHERE r.email_id = ev.id AND r.email IN (" people ")))"

constexpr std::string_view kProjectChooser = "(SELECT id FROM document_families WHERE primary_project_id = ?4)";
constexpr std::string_view kCompanyChooser =
    "(SELECT fp.id FROM document_families fp JOIN projects p ON p.id = fp.primary_project_id WHERE p.company_id = ?4 "
    "UNION " PARVIX_FAMILIES_BY_MAIL("SELECT email FROM people WHERE company_id = ?4 AND email IS NOT NULL") ")";
constexpr std::string_view kPersonChooser =
    "(" PARVIX_FAMILIES_BY_MAIL("SELECT email FROM people WHERE id = ?4 AND email IS NOT NULL") ")";

}  // namespace

AttachmentRef parse_attachment_ref(std::string_view content_ref) {
  auto doc = json::parse(content_ref);
  if (!doc || !doc->root.is_object()) return {};
  return {int_member(doc->root, "attachment_id"), int_member(doc->root, "email_id")};
}

void DocumentFamilySummary::write_json(json::ObjectWriter& w) const {
  w.field("family_id", family_id)
      .field("display_name", display_name)
      .field("doc_kind", doc_kind)
      .field("doc_subtype", doc_subtype)
      .field("version_count", version_count)
      .field("first_seen_at", first_seen_at)
      .field("last_seen_at", last_seen_at)
      .field("primary_project_id", primary_project_id)
      .field("pinned", pinned)
      .field("latest_doc_id", latest_doc_id)
      .field("latest_source_system", latest_source_system)
      .field("latest_attachment_id", latest_attachment_id)
      .field("latest_email_id", latest_email_id)
      .field("latest_from_email", latest_from_email)
      .field("latest_from_name", latest_from_name)
      .field("latest_direction", latest_direction);
}

void DocumentVersionSummary::write_json(json::ObjectWriter& w) const {
  w.field("doc_id", doc_id)
      .field("family_id", family_id)
      .field("doc_type", doc_type)
      .field("source_system", source_system)
      .field("occurred_at", occurred_at)
      .field("filename", filename)
      .field("attachment_id", attachment_id)
      .field("email_id", email_id)
      .field("project_id", project_id);
}

StoreResult<DocumentFamilySummary> family_summary_from_row(const Row& row) {
  DocumentFamilySummary s;
  std::optional<StoreError> error;
  std::optional<std::string> content_ref;
  read_named(row, "family_id", s.family_id, error);
  read_named(row, "display_name", s.display_name, error);
  read_named(row, "doc_kind", s.doc_kind, error);
  read_named(row, "doc_subtype", s.doc_subtype, error);
  read_named(row, "version_count", s.version_count, error);
  read_named(row, "first_seen_at", s.first_seen_at, error);
  read_named(row, "last_seen_at", s.last_seen_at, error);
  read_named(row, "primary_project_id", s.primary_project_id, error);
  read_named(row, "pinned", s.pinned, error);
  read_named(row, "latest_doc_id", s.latest_doc_id, error);
  read_named(row, "latest_source_system", s.latest_source_system, error);
  read_named(row, "latest_content_ref", content_ref, error);
  if (error) return std::unexpected(std::move(*error));
  if (content_ref) {
    auto ref = parse_attachment_ref(*content_ref);
    s.latest_attachment_id = ref.attachment_id;
    s.latest_email_id = ref.email_id;
  }
  s.latest_from_email = text_or_none(row, "latest_from_email");
  s.latest_from_name = text_or_none(row, "latest_from_name");
  s.latest_direction = text_or_none(row, "latest_direction");
  return s;
}

StoreResult<std::vector<DocumentFamilySummary>> list_document_families(const ValidatedStore& store, FamilyOwner owner,
                                                                       std::int64_t owner_id, const FamilyPage& page) {
  std::string_view chooser = owner == FamilyOwner::Project   ? kProjectChooser
                             : owner == FamilyOwner::Company ? kCompanyChooser
                                                             : kPersonChooser;
  std::string sql = fmt::format("{}{}{}", kFamilyColumns, chooser, kPageTail);
  auto conn = PARVIX_TRY(store.acquire());
  auto st = PARVIX_TRY(conn->prepare(sql, page.doc_kind, page.limit, page.offset, owner_id));
  std::vector<DocumentFamilySummary> out;
  PARVIX_TRY(st.for_each([&](const Row& row) -> StoreResult<void> {
    out.push_back(PARVIX_TRY(family_summary_from_row(row)));
    return {};
  }));
  return out;
}

StoreResult<std::vector<DocumentVersionSummary>> list_document_versions(const ValidatedStore& store,
                                                                        std::int64_t family_id) {
  auto conn = PARVIX_TRY(store.acquire());
  auto st = PARVIX_TRY(conn->prepare(
      "SELECT doc_id, family_id, doc_type, source_system, occurred_at, metadata_json, content_ref_json, project_id "
      "FROM documents WHERE family_id = ? ORDER BY occurred_at DESC, rowid DESC",
      family_id));
  std::vector<DocumentVersionSummary> out;
  PARVIX_TRY(st.for_each([&](const Row& row) -> StoreResult<void> {
    DocumentVersionSummary v;
    std::optional<StoreError> error;
    std::optional<std::string> metadata, content_ref;
    read_named(row, "doc_id", v.doc_id, error);
    read_named(row, "family_id", v.family_id, error);
    read_named(row, "doc_type", v.doc_type, error);
    read_named(row, "source_system", v.source_system, error);
    read_named(row, "occurred_at", v.occurred_at, error);
    read_named(row, "metadata_json", metadata, error);
    read_named(row, "content_ref_json", content_ref, error);
    read_named(row, "project_id", v.project_id, error);
    if (error) return std::unexpected(std::move(*error));
    if (metadata) {
      if (auto doc = json::parse(*metadata); doc && doc->root.is_object()) {
        if (auto it = doc->root.find("filename"); it != doc->root.end() && it->is_string())
          v.filename = it->get<std::string>();
      }
    }
    if (content_ref) {
      auto ref = parse_attachment_ref(*content_ref);
      v.attachment_id = ref.attachment_id;
      v.email_id = ref.email_id;
    }
    out.push_back(std::move(v));
    return {};
  }));
  return out;
}

StoreResult<void> pin_document_family(const ValidatedStore& store, std::int64_t family_id,
                                      std::optional<std::int64_t> project_id) {
  auto conn = PARVIX_TRY(store.acquire());
  PARVIX_TRY(conn->execute("UPDATE document_families SET primary_project_id = ?, pinned = 1 WHERE id = ?", project_id,
                           family_id));
  return {};
}

}  // namespace parvix::store
