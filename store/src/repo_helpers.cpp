// The lease switch, note slugs and links, claim id lists and attachment rows.
#include "parvix/store/repo_helpers.hpp"

#include <algorithm>

#include "parvix/core/env.hpp"
#include "parvix/core/unicode.hpp"
#include "repo_support.hpp"

namespace parvix::store {

namespace pipeline_lease {

bool lease_enabled() {
  auto v = core::env::read("PARVIX_PIPELINE_LEASE");
  return v && (*v == "true" || *v == "TRUE" || *v == "1");
}

std::string hostname_best_effort() {
  if (auto v = core::env::read("HOSTNAME")) return *v;
  if (auto v = core::env::read("COMPUTERNAME")) return *v;
  return "unknown";
}

}  // namespace pipeline_lease

std::string slugify_note_title(std::string_view title) {
  std::string out;
  for (char c : title) {
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += c;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '-' || c == '_') {
      if (out.empty() || out.back() != '-') out += '-';
    }
  }
  auto first = out.find_first_not_of('-');
  if (first == std::string::npos) return "untitled-note";
  auto last = out.find_last_not_of('-');
  return out.substr(first, last - first + 1);
}

std::vector<std::string> extract_wikilink_targets(std::string_view body) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  for (;;) {
    auto open = body.find("[[", pos);
    if (open == std::string_view::npos) break;
    auto close = body.find("]]", open + 2);
    if (close == std::string_view::npos) break;
    auto inner = core::unicode::trim(body.substr(open + 2, close - open - 2));
    inner = core::unicode::trim(inner.substr(0, inner.find('|')));
    if (!inner.empty()) {
      auto slug = slugify_note_title(inner);
      if (std::find(out.begin(), out.end(), slug) == out.end()) out.push_back(std::move(slug));
    }
    pos = close + 2;
  }
  return out;
}

std::vector<std::string> append_source_claim_id(std::vector<std::string> ids,
                                                const std::optional<std::string>& claim_id) {
  if (!claim_id) return ids;
  auto trimmed = std::string(core::unicode::trim(*claim_id));
  if (trimmed.empty() || std::find(ids.begin(), ids.end(), trimmed) != ids.end()) return ids;
  ids.push_back(std::move(trimmed));
  return ids;
}

StoreResult<core::PromptAttachment> row_to_prompt_attachment(const Row& row) {
  core::PromptAttachment a;
  std::optional<StoreError> e;
  using repo_detail::read_named;
  read_named(row, "id", a.id, e);
  read_named(row, "owner_type", a.owner_type, e);
  read_named(row, "owner_id", a.owner_id, e);
  read_named(row, "filename", a.filename, e);
  read_named(row, "file_type", a.file_type, e);
  read_named(row, "original_path", a.original_path, e);
  read_named(row, "extracted_text", a.extracted_text, e);
  read_named(row, "char_count", a.char_count, e);
  read_named(row, "created_at", a.created_at, e);
  if (e) return std::unexpected(std::move(*e));
  // Columns added later: absent or unreadable reads as none.
  auto optional_text = [&](std::string_view name) {
    auto v = row.get<std::optional<std::string>>(name);
    return v ? *v : std::nullopt;
  };
  auto optional_int = [&](std::string_view name) {
    auto v = row.get<std::optional<std::int64_t>>(name);
    return v ? *v : std::nullopt;
  };
  a.summary_snippet = optional_text("summary_snippet");
  a.cloud_doc_id = optional_text("cloud_doc_id");
  a.sha256 = optional_text("sha256");
  a.synced_at = optional_int("synced_at");
  a.deleted_at = optional_int("deleted_at");
  return a;
}

}  // namespace parvix::store
