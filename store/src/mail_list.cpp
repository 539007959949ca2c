// The mail list, its count and search, and the small mail counters.
#include "parvix/store/mail_list.hpp"

#include <unicode/uchar.h>

#include <algorithm>

#include "parvix/core/entity_ids.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/store/repo_settings.hpp"
#include "query_support.hpp"

namespace parvix::store {

namespace types::email_tagging {

void EmailListQuery::read_json(core::json::ObjectReader& r) {
  r.optional("folder", folder)
      .optional("text", text)
      .optional("date_from", date_from)
      .optional("date_to", date_to)
      .optional("source", source)
      .optional("project_id", project_id)
      .optional("domains", domains)
      .optional("exclude_connector_sources", exclude_connector_sources)
      .optional("sort_by", sort_by)
      .optional("sort_order", sort_order)
      .required("limit", limit)
      .required("offset", offset);
}

void EmailListQuery::write_json(core::json::ObjectWriter& w) const {
  w.field("folder", folder)
      .field("text", text)
      .field("date_from", date_from)
      .field("date_to", date_to)
      .field("source", source)
      .field("project_id", project_id)
      .field("domains", domains)
      .field("exclude_connector_sources", exclude_connector_sources)
      .field("sort_by", sort_by)
      .field("sort_order", sort_order)
      .field("limit", limit)
      .field("offset", offset);
}

void EmailListPage::write_json(core::json::ObjectWriter& w) const {
  w.raw("rows", record_json(rows)).field("total", total);
}

}  // namespace types::email_tagging

namespace {

using types::email_tagging::EmailListQuery;
using types::email_tagging::EmailListRow;

// Unicode letters and numbers, as words of the search text are made of.
bool is_word_char(char32_t c) {
  if (u_isUAlphabetic(static_cast<UChar32>(c))) return true;
  auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// The text as a LIKE pattern that matches it anywhere, with its own "%", "_"
// and "\" taken literally (the statements say ESCAPE '\').
std::string contains_pattern(std::string_view text) {
  std::string out = "%";
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') out += '\\';
    out += c;
  }
  out += '%';
  return out;
}

// The registrable domain of a sender domain, for the allow-list comparison.
void registrable_domain_fn(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const auto* text = sqlite3_value_text(argv[0]);
  if (!text) return sqlite3_result_null(ctx);
  auto domain = core::extraction::normalize_domain(
      std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(sqlite3_value_bytes(argv[0]))));
  if (!domain) return sqlite3_result_null(ctx);
  sqlite3_result_text64(ctx, domain->data(), domain->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

StoreResult<void> register_registrable_domain(Connection& conn) {
  int rc = sqlite3_create_function_v2(conn.handle(), "parvix_registrable_domain", 1,
                                      SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                      registrable_domain_fn, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return store_fail(StoreError(sqlite_error(conn.handle(), rc)));
  return {};
}

// The WHERE clause of a query and its parameters, in placeholder order.
struct Filter {
  std::string where;
  std::vector<SqlValue> params;
  bool needs_registrable_domain = false;
};

constexpr std::string_view kSenderDomain =
    "LOWER(SUBSTR(COALESCE(e.from_email, ''), INSTR(COALESCE(e.from_email, ''), '@') + 1))";

Filter build_filter(const ValidatedStore& store, const EmailListQuery& q) {
  Filter f;
  std::vector<std::string> terms;
  auto add = [&](std::string term, std::initializer_list<SqlValue> values) {
    terms.push_back("(" + std::move(term) + ")");
    f.params.insert(f.params.end(), values);
  };
  auto opt_int = [](const std::optional<std::int64_t>& v) { return v ? SqlValue(*v) : SqlValue(nullptr); };
  auto opt_text = [](const std::optional<std::string>& v) { return v ? SqlValue(*v) : SqlValue(nullptr); };

  std::string text = q.text ? std::string(core::unicode::trim(*q.text)) : std::string();
  if (!text.empty()) {
    auto pattern = contains_pattern(text);
    std::string term;
    std::vector<SqlValue> values;
    // The user's text reaches FTS5 only as the expression made of its words.
    if (auto fts = email_fts_match_query(text)) {
      term = "e.id IN (SELECT rowid FROM emails_fts WHERE emails_fts MATCH ?) OR ";
      values.emplace_back(std::move(*fts));
    }
    term +=
        "e.subject LIKE ? ESCAPE '\\' OR e.from_email LIKE ? ESCAPE '\\' OR e.body_preview LIKE ? ESCAPE '\\' "
        "OR EXISTS (SELECT 1 FROM artifacts a WHERE a.external_id = e.source_message_id "
        "AND a.content LIKE ? ESCAPE '\\')";
    for (int i = 0; i < 4; ++i) values.emplace_back(pattern);
    terms.push_back("(" + term + ")");
    f.params.insert(f.params.end(), values.begin(), values.end());
  }

  std::optional<std::string> direction;
  if (q.folder) direction = core::unicode::ascii_lower(*q.folder) == "sent" ? "outgoing" : "incoming";
  add("? IS NULL OR e.direction = ?", {opt_text(direction), opt_text(direction)});
  add("? IS NULL OR EXISTS (SELECT 1 FROM email_project_tags pt2 WHERE pt2.email_id = e.id AND pt2.project_id = ?)",
      {opt_int(q.project_id), opt_int(q.project_id)});
  add("? IS NULL OR e.effective_ts >= ?", {opt_int(q.date_from), opt_int(q.date_from)});
  add("? IS NULL OR e.effective_ts <= ?", {opt_int(q.date_to), opt_int(q.date_to)});
  add("? IS NULL OR e.source = ?", {opt_text(q.source), opt_text(q.source)});
  if (q.exclude_connector_sources.value_or(false))
    add("e.source_kind IS NULL OR LOWER(e.source_kind) NOT IN ('salesforce', 'hubspot', 'pipedrive')", {});
  if (q.domains && !q.domains->empty()) {
    std::string term = "e.from_email IS NOT NULL AND LOWER(SUBSTR(e.from_email, INSTR(e.from_email, '@') + 1)) IN (" +
                       repo_detail::placeholders(q.domains->size()) + ")";
    terms.push_back("(" + term + ")");
    for (const auto& d : *q.domains) f.params.emplace_back(core::unicode::ascii_lower(d));
  }
  if (!q.project_id) {
    auto settings = get_settings(store);
    bool allowlist_mode = settings && settings->gating_mode == core::GatingMode::SentAllowlist;
    if (allowlist_mode) {
      // A sender is allowed when its registrable domain (or its exact domain)
      // is on the list: mail from mail.example.com shows when example.com is.
      add(fmt::format("e.direction <> 'incoming' OR EXISTS (SELECT 1 FROM sent_domain_allowlist s "
                      "WHERE s.registrable_domain IN ({0}, parvix_registrable_domain({0})))",
                      kSenderDomain),
          {});
      f.needs_registrable_domain = true;
    }
  }
  for (std::size_t i = 0; i < terms.size(); ++i) f.where += (i ? " AND " : "") + terms[i];
  return f;
}

StoreResult<void> bind_all(Statement& st, const std::vector<SqlValue>& params, int first = 1) {
  int index = first;
  for (const auto& p : params)
    if (auto r = detail::check_bind(st.handle(), SqlBind<SqlValue>::bind(st.handle(), index++, p)); !r) return r;
  return {};
}

std::string_view sort_column(const std::optional<std::string>& sort_by) {
  if (!sort_by) return "e.effective_ts";
  if (*sort_by == "sender") return "e.from_email";
  if (*sort_by == "subject") return "e.subject";
  if (*sort_by == "status") return "c.status";
  if (*sort_by == "urgency") return "c.urgency";
  if (*sort_by == "project") return "p.name";
  if (*sort_by == "company") return "co.name";
  return "e.effective_ts";
}

StoreResult<PooledConnection> connection_for(const ValidatedStore& store, const Filter& f) {
  auto conn = PARVIX_TRY(store.acquire());
  if (f.needs_registrable_domain) PARVIX_TRY(register_registrable_domain(*conn));
  return conn;
}

template <class T>
StoreResult<std::int64_t> count_query(const ValidatedStore& store, std::string_view sql, const T& arg) {
  auto conn = PARVIX_TRY(store.acquire());
  return conn->query_one<std::int64_t>(sql, arg);
}

}  // namespace

std::optional<std::string> email_fts_match_query(std::string_view text) {
  std::string out;
  std::string word;
  auto flush = [&] {
    if (word.empty()) return;
    if (!out.empty()) out += " AND ";
    out += core::unicode::to_lower(word);
    out += '*';
    word.clear();
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto start = pos;
    char32_t c = core::unicode::decode_next(text, pos);
    if (is_word_char(c)) {
      word.append(text.substr(start, pos - start));
    } else {
      flush();
    }
  }
  flush();
  if (out.empty()) return std::nullopt;
  return out;
}

StoreResult<std::vector<EmailListRow>> list_emails(const ValidatedStore& store, const EmailListQuery& q) {
  auto f = build_filter(store, q);
  bool ascending = q.sort_order && core::unicode::ascii_lower(*q.sort_order) == "asc";
  std::string_view dir = ascending ? "ASC" : "DESC";
  std::string sql = fmt::format(
      "WITH filtered AS ("
      " SELECT e.id AS id, e.source AS source, e.subject AS subject, e.from_email AS sender,"
      " e.received_at AS received_at, e.body_preview AS body_preview, e.direction AS direction,"
      " COALESCE(c.has_graph_a, 0) AS has_graph_a, COALESCE(c.has_graph_b, 0) AS has_graph_b,"
      " p.name AS project, p.code AS project_code, co.name AS company, c.urgency AS urgency, c.status AS status,"
      " c.suggested_action_json AS suggested_action"
      " FROM emails e"
      " LEFT JOIN email_project_tags pt ON pt.id = (SELECT t.id FROM email_project_tags t WHERE t.email_id = e.id"
      "  ORDER BY COALESCE(t.auto_tagged, 1) ASC, t.created_at DESC, t.id DESC LIMIT 1)"
      " LEFT JOIN projects p ON p.id = CASE WHEN ? IS NULL THEN pt.project_id ELSE ? END"
      " LEFT JOIN companies co ON co.id = p.company_id"
      " LEFT JOIN email_computed_cache c ON c.email_id = e.id"
      " WHERE {0}"
      " ORDER BY {1} {2} NULLS LAST, e.id {2}"
      " LIMIT ? OFFSET ?)"
      // Recipients are gathered for the page's mails only, in the page's order.
      " SELECT f.*, (SELECT GROUP_CONCAT(r.email, ', ') FROM email_recipients r WHERE r.email_id = f.id)"
      " AS to_recipients FROM filtered f",
      f.where, sort_column(q.sort_by), dir);
  auto conn = PARVIX_TRY(connection_for(store, f));
  auto st = PARVIX_TRY(conn->prepare(sql));
  auto project = q.project_id ? SqlValue(*q.project_id) : SqlValue(nullptr);
  PARVIX_TRY(bind_all(st, {project, project}));
  PARVIX_TRY(bind_all(st, f.params, 3));
  int next = 3 + static_cast<int>(f.params.size());
  auto limit = static_cast<std::int64_t>(std::min(q.limit, kMaxEmailListLimit));
  auto offset = static_cast<std::int64_t>(std::min(q.offset, kMaxEmailListOffset));
  PARVIX_TRY(bind_all(st, {SqlValue(limit), SqlValue(offset)}, next));
  return query_detail::collect<EmailListRow>(st, EmailListRow::from_row);
}

StoreResult<std::int64_t> count_emails(const ValidatedStore& store, const EmailListQuery& q) {
  auto f = build_filter(store, q);
  auto conn = PARVIX_TRY(connection_for(store, f));
  auto st = PARVIX_TRY(conn->prepare("SELECT COUNT(*) FROM emails e WHERE " + f.where));
  PARVIX_TRY(bind_all(st, f.params));
  PARVIX_TRY(st.step());
  return st.row().get<std::int64_t>(0);
}

StoreResult<types::email_tagging::EmailListPage> list_emails_with_total(const ValidatedStore& store,
                                                                       const EmailListQuery& q) {
  types::email_tagging::EmailListPage page;
  page.total = PARVIX_TRY(count_emails(store, q));
  page.rows = PARVIX_TRY(list_emails(store, q));
  return page;
}

StoreResult<std::int64_t> count_all_emails(const ValidatedStore& store) {
  auto conn = PARVIX_TRY(store.acquire());
  return conn->query_one<std::int64_t>("SELECT COUNT(*) FROM emails");
}

StoreResult<std::int64_t> count_all_transcripts(const ValidatedStore& store) {
  return count_query(store, "SELECT COUNT(*) FROM documents WHERE doc_type = ?", "transcript");
}

StoreResult<std::vector<std::int64_t>> list_all_email_ids(const ValidatedStore& store) {
  auto conn = PARVIX_TRY(store.acquire());
  auto st = PARVIX_TRY(conn->prepare("SELECT id FROM emails ORDER BY effective_ts DESC, id DESC"));
  return query_detail::collect<std::int64_t>(st, [](const Row& row) { return row.get<std::int64_t>(0); });
}

StoreResult<std::vector<types::email_tagging::CanonicalEmail>> list_emails_by_direction(const ValidatedStore& store,
                                                                                      std::string_view direction,
                                                                                      std::int64_t limit) {
  limit = std::clamp<std::int64_t>(limit, 0, kMaxEmailsByDirection);
  auto conn = PARVIX_TRY(store.acquire());
  auto st = PARVIX_TRY(conn->prepare(
      "SELECT id, source_kind, source_message_id, thread_id, subject, body_preview, from_email, direction, "
      "received_at, created_at, source FROM emails WHERE direction = ? ORDER BY effective_ts DESC, id DESC LIMIT ?",
      direction, limit));
  return query_detail::collect<types::email_tagging::CanonicalEmail>(
      st, types::email_tagging::canonical_email_from_row);
}

StoreResult<std::int64_t> count_project_emails(const ValidatedStore& store, std::int64_t project_id) {
  return count_query(store,
                     "SELECT COUNT(DISTINCT t.email_id) FROM email_project_tags t JOIN emails e ON e.id = t.email_id "
                     "WHERE t.project_id = ?",
                     project_id);
}

}  // namespace parvix::store
