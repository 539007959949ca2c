// Mail text, scopes, thread projects and subjects for project identification.
#include "parvix/store/repo_identify_mail.hpp"

#include <algorithm>

#include "repo_support.hpp"

namespace parvix::store {

namespace {

constexpr std::string_view kMailTextSelect =
    "SELECT e.id AS id, e.thread_id AS thread_id, e.subject AS subject, "
    "COALESCE(NULLIF(a.content, ''), e.body_preview, '') AS body, e.from_email AS from_email, "
    "a.to_field AS to_field, a.cc_field AS cc_field, COALESCE(e.effective_ts, 0) AS effective_ts "
    "FROM emails e LEFT JOIN artifacts a ON a.external_id = e.source_message_id AND a.artifact_type = 'email' "
    "WHERE e.id IN (";

// A column that cannot be read as text counts as absent.
std::optional<std::string> text_or_none(const Row& row, std::string_view name) {
  auto v = row.get<std::optional<std::string>>(name);
  return v ? std::move(*v) : std::nullopt;
}

StoreResult<std::vector<std::int64_t>> ids_of(const ValidatedStore& store, std::string_view sql,
                                              std::optional<std::int64_t> a, std::optional<std::int64_t> b) {
  auto conn = PARVIX_TRY(store.acquire());
  auto st = PARVIX_TRY(conn->prepare(sql));
  if (a && b) {
    PARVIX_TRY(st.bind(*a, *b));
  } else if (a) {
    PARVIX_TRY(st.bind(*a));
  }
  std::vector<std::int64_t> out;
  PARVIX_TRY(st.for_each([&](const Row& row) -> StoreResult<void> {
    out.push_back(PARVIX_TRY(row.get<std::int64_t>(0)));
    return {};
  }));
  return out;
}

}  // namespace

StoreResult<std::vector<MailScoringText>> get_emails_by_ids(const ValidatedStore& store,
                                                            std::span<const std::int64_t> ids) {
  std::vector<std::pair<std::int64_t, MailScoringText>> found;  // (effective_ts, mail)
  if (ids.empty()) return std::vector<MailScoringText>{};
  auto conn = PARVIX_TRY(store.acquire());
  for (std::size_t start = 0; start < ids.size(); start += repo_detail::kInListChunk) {
    auto chunk = ids.subspan(start, std::min(repo_detail::kInListChunk, ids.size() - start));
    auto st = PARVIX_TRY(conn->prepare(std::string(kMailTextSelect) + repo_detail::placeholders(chunk.size()) +
                                       ")"));
    PARVIX_TRY(repo_detail::bind_ids(st, chunk));
    PARVIX_TRY(st.for_each([&](const Row& row) -> StoreResult<void> {
      MailScoringText m;
      m.id = PARVIX_TRY(row.get<std::int64_t>("id"));
      m.thread_id = text_or_none(row, "thread_id");
      m.subject = text_or_none(row, "subject");
      m.body = text_or_none(row, "body").value_or("");
      m.from_email = text_or_none(row, "from_email");
      m.to_field = text_or_none(row, "to_field");
      m.cc_field = text_or_none(row, "cc_field");
      found.emplace_back(PARVIX_TRY(row.get<std::int64_t>("effective_ts")), std::move(m));
      return {};
    }));
  }
  // Newest first across all statements, then the highest id.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second.id > b.second.id;
  });
  std::vector<MailScoringText> out;
  out.reserve(found.size());
  for (auto& [_, m] : found) out.push_back(std::move(m));
  return out;
}

StoreResult<std::vector<std::int64_t>> list_email_ids_between(const ValidatedStore& store, std::int64_t start_ts,
                                                              std::int64_t end_ts) {
  return ids_of(store, "SELECT id FROM emails WHERE effective_ts BETWEEN ? AND ? ORDER BY effective_ts DESC, id DESC",
                start_ts, end_ts);
}

StoreResult<std::vector<std::int64_t>> list_email_ids_since(const ValidatedStore& store, std::int64_t since_ts) {
  return ids_of(store, "SELECT id FROM emails WHERE effective_ts >= ? ORDER BY effective_ts DESC, id DESC", since_ts,
                std::nullopt);
}

StoreResult<std::map<std::string, std::int64_t>> thread_projects(const ValidatedStore& store,
                                                                 std::span<const std::string> thread_ids) {
  std::map<std::string, std::int64_t> out;
  if (thread_ids.empty()) return out;
  auto conn = PARVIX_TRY(store.acquire());
  for (std::size_t start = 0; start < thread_ids.size(); start += repo_detail::kInListChunk) {
    auto chunk = thread_ids.subspan(start, std::min(repo_detail::kInListChunk, thread_ids.size() - start));
    auto st = PARVIX_TRY(conn->prepare(
        "SELECT thread_id, project_id FROM ("
        " SELECT e.thread_id AS thread_id, t.project_id AS project_id, ROW_NUMBER() OVER ("
        "  PARTITION BY e.thread_id ORDER BY COALESCE(t.auto_tagged, 0) ASC, t.created_at DESC, t.id DESC) AS pick"
        " FROM email_project_tags t JOIN emails e ON e.id = t.email_id"
        " WHERE t.project_id IS NOT NULL AND e.thread_id IN (" +
        repo_detail::placeholders(chunk.size()) + ")) WHERE pick = 1"));
    int index = 0;
    for (const auto& id : chunk) PARVIX_TRY(detail::check_bind(st.handle(), SqlBind<std::string>::bind(st.handle(), ++index, id)));
    PARVIX_TRY(st.for_each([&](const Row& row) -> StoreResult<void> {
      out[PARVIX_TRY(row.get<std::string>(0))] = PARVIX_TRY(row.get<std::int64_t>(1));
      return {};
    }));
  }
  return out;
}

StoreResult<std::map<std::int64_t, std::string>> email_subjects(const ValidatedStore& store,
                                                                std::span<const std::int64_t> ids) {
  std::map<std::int64_t, std::string> out;
  if (ids.empty()) return out;
  auto conn = PARVIX_TRY(store.acquire());
  for (std::size_t start = 0; start < ids.size(); start += repo_detail::kInListChunk) {
    auto chunk = ids.subspan(start, std::min(repo_detail::kInListChunk, ids.size() - start));
    auto st = PARVIX_TRY(conn->prepare("SELECT id, COALESCE(subject, '') FROM emails WHERE id IN (" +
                                       repo_detail::placeholders(chunk.size()) + ")"));
    PARVIX_TRY(repo_detail::bind_ids(st, chunk));
    PARVIX_TRY(st.for_each([&](const Row& row) -> StoreResult<void> {
      out[PARVIX_TRY(row.get<std::int64_t>(0))] = PARVIX_TRY(row.get<std::string>(1));
      return {};
    }));
  }
  return out;
}

}  // namespace parvix::store
