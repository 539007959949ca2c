// The assembler of deal contexts and its gatherers of mail, commitments,
// meetings, CRM figures and chat turns. Every gatherer absorbs a failed read
// into an empty result.
#include <ctime>
#include <utility>

#include <fmt/format.h>

#include "parvix/core/email_provenance.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/pipelines/deal_context.hpp"
#include "parvix/pipelines/rag_source.hpp"

namespace parvix::pipelines {
namespace {

constexpr std::size_t kEmailBodyChars = 1800;
constexpr std::int64_t kChatWindowSeconds = 604800;
constexpr std::size_t kChatContentBytes = 300;

// A column read leniently: null, missing or of another type reads as none.
template <class T>
std::optional<T> opt(const store::Row& row, std::string_view name) {
  auto v = row.get<std::optional<T>>(name);
  return v ? std::move(*v) : std::nullopt;
}

// Every row of one statement, decoded; none when the statement fails.
template <class T, class Decode, class... A>
std::optional<std::vector<T>> read_rows(const store::ValidatedStore& store, std::string_view sql, Decode decode,
                                        const A&... args) {
  auto conn = store.acquire();
  if (!conn) return std::nullopt;
  auto st = (*conn)->prepare(sql, args...);
  if (!st) return std::nullopt;
  std::vector<T> out;
  auto r = st->for_each([&](const store::Row& row) -> store::StoreResult<void> {
    auto v = decode(row);
    if (!v) return std::unexpected(v.error());
    out.push_back(std::move(*v));
    return {};
  });
  if (!r) return std::nullopt;
  return out;
}

store::StoreResult<context_assembler::EmailRow> decode_email_row(const store::Row& row) {
  context_assembler::EmailRow e;
  auto id = row.get<std::int64_t>("id");
  if (!id) return std::unexpected(id.error());
  e.id = *id;
  e.subject = opt<std::string>(row, "subject");
  e.from_email = opt<std::string>(row, "from_email");
  e.direction = opt<std::string>(row, "direction");
  e.received_at = opt<std::int64_t>(row, "received_at");
  e.body_preview = opt<std::string>(row, "body_preview");
  e.source_kind = opt<std::string>(row, "source_kind");
  e.feat_is_auto = opt<std::int64_t>(row, "feat_is_auto");
  e.feat_thread_key = opt<std::string>(row, "feat_thread_key");
  e.feat_new_content_chars = opt<std::int64_t>(row, "feat_new_content_chars");
  e.feat_has_commitment = opt<std::int64_t>(row, "feat_has_commitment");
  e.feat_has_dollar = opt<std::int64_t>(row, "feat_has_dollar");
  e.feat_has_date = opt<std::int64_t>(row, "feat_has_date");
  e.feat_clean_body_preview = opt<std::string>(row, "feat_clean_body_preview");
  e.feat_is_sentiment_signal = opt<std::int64_t>(row, "feat_is_sentiment_signal");
  e.feat_is_issue_signal = opt<std::int64_t>(row, "feat_is_issue_signal");
  e.feat_is_late_stage_signal = opt<std::int64_t>(row, "feat_is_late_stage_signal");
  e.feat_extractor_version = opt<std::int64_t>(row, "feat_extractor_version");
  return e;
}

store::StoreResult<TranscriptRow> decode_transcript_row(const store::Row& row) {
  TranscriptRow t;
  t.doc_id = opt<std::string>(row, "doc_id");
  t.title = opt<std::string>(row, "title");
  t.started_at = opt<std::int64_t>(row, "started_at");
  t.duration_seconds = opt<std::int64_t>(row, "duration_seconds");
  t.participants_json = opt<std::string>(row, "participants_json");
  t.transcript_text = opt<std::string>(row, "transcript_text");
  return t;
}

constexpr std::string_view kEmailSql =
    "SELECT e.id AS id, e.subject AS subject, e.from_email AS from_email, e.direction AS direction,"
    " COALESCE(e.effective_ts, e.received_at, e.sent_at, e.created_at) AS received_at,"
    " e.body_preview AS body_preview, e.source_kind AS source_kind,"
    " ef.is_auto AS feat_is_auto, ef.thread_key AS feat_thread_key,"
    " ef.new_content_chars AS feat_new_content_chars, ef.has_commitment AS feat_has_commitment,"
    " ef.has_dollar AS feat_has_dollar, ef.has_date AS feat_has_date,"
    " ef.clean_body_preview AS feat_clean_body_preview, ef.is_sentiment_signal AS feat_is_sentiment_signal,"
    " ef.is_issue_signal AS feat_is_issue_signal, ef.is_late_stage_signal AS feat_is_late_stage_signal,"
    " ef.extractor_version AS feat_extractor_version"
    " FROM emails e"
    " INNER JOIN email_project_tags ept ON ept.email_id = e.id"
    " LEFT  JOIN email_features ef ON ef.email_id = e.id"
    " WHERE ept.project_id = ?"
    " AND (ept.auto_tagged = 0 OR ept.confidence IS NULL OR ept.confidence >= 0.6)"
    " ORDER BY COALESCE(e.effective_ts, e.received_at, e.sent_at, e.created_at) DESC"
    " LIMIT ?";

// The project's own commitments with their actors, as the commitments list shows them.
constexpr std::string_view kCommitmentSql =
    "SELECT id, action_text, status, due_at, decision_gate, actor_person_id, actor_name, actor_email,"
    " subject_entity_type, subject_entity_id, email_subject, project_name, created_at, updated_at"
    " FROM (SELECT c.id AS id, c.action_text AS action_text, COALESCE(c.status, '') AS status, c.due_at AS due_at,"
    "  c.decision_gate AS decision_gate, c.actor_person_id AS actor_person_id, p.name AS actor_name,"
    "  p.email AS actor_email, c.subject_entity_type AS subject_entity_type,"
    "  c.subject_entity_id AS subject_entity_id, NULL AS email_subject,"
    "  (SELECT pr.name FROM projects pr WHERE pr.id = c.subject_entity_id) AS project_name,"
    "  c.created_at AS created_at, c.updated_at AS updated_at"
    "  FROM commitments c LEFT JOIN people p ON p.id = c.actor_person_id) commitments_view"
    " WHERE subject_entity_type = 'project' AND subject_entity_id = ? AND status IN ('active')"
    " ORDER BY due_at ASC NULLS LAST, id ASC"
    " LIMIT 20";

constexpr std::string_view kTranscriptColumns =
    "SELECT d.doc_id AS doc_id, d.title AS title, t.meeting_start_at AS started_at,"
    " t.duration_seconds AS duration_seconds, t.participants_json AS participants_json,"
    " t.transcript_text AS transcript_text"
    " FROM documents d"
    " INNER JOIN transcripts t ON t.doc_id = d.doc_id"
    " LEFT JOIN transcript_project_tags tpt ON tpt.doc_id = d.doc_id"
    " WHERE d.doc_type = 'transcript' AND (d.project_id = ? OR tpt.project_id = ?)";

// Logged CRM calls and meetings that already took place come before CRM tasks
// and future events.
constexpr std::string_view kCrmTranscriptTail =
    " AND t.provider = 'salesforce'"
    " GROUP BY d.doc_id"
    " ORDER BY (COALESCE(t.provider, '') <> 'salesforce'"
    "  OR ((t.transcript_text LIKE '[Salesforce Call]%' OR t.transcript_text LIKE '[Salesforce Meeting]%')"
    "  AND COALESCE(t.meeting_start_at, 0) <= ?)) DESC,"
    " t.meeting_start_at DESC"
    " LIMIT ?";

constexpr std::string_view kSnapshotSql =
    "SELECT stage, amount, close_date, owner_name, raw_json FROM external_records"
    " WHERE mapped_project_id = ?"
    " ORDER BY COALESCE(source_last_modified_at, last_seen_at) DESC"
    " LIMIT 1";

constexpr std::string_view kChatSql =
    "SELECT cm.role AS role, cm.content AS content, cm.created_at AS created_at"
    " FROM chat_messages cm"
    " INNER JOIN chat_threads ct ON ct.id = cm.thread_id"
    " WHERE json_extract(ct.scope_json, '$.scope_kind') = 'project'"
    " AND CAST(json_extract(ct.scope_json, '$.project_id') AS INTEGER) = ?"
    " AND cm.created_at > ?"
    " ORDER BY cm.created_at DESC"
    " LIMIT 20";

std::optional<std::string> utc_day(std::int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (gmtime_r(&t, &tm) == nullptr) return std::nullopt;
  const long year = static_cast<long>(tm.tm_year) + 1900;
  if (year < 0 || year > 9999) return std::nullopt;
  return fmt::format("{:04}-{:02}-{:02}", year, tm.tm_mon + 1, tm.tm_mday);
}

std::optional<std::string> raw_text(const nlohmann::json& raw, std::string_view key) {
  if (!raw.is_object()) return std::nullopt;
  auto it = raw.find(key);
  if (it == raw.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string attendee_text(const nlohmann::json& element) {
  auto member = [&](const char* key) -> std::string {
    auto it = element.find(key);
    if (it == element.end() || !it->is_string()) return {};
    return std::string(core::unicode::trim(it->get<std::string>()));
  };
  const std::string name = member("name");
  const std::string email = member("email");
  if (name.empty()) return email;
  if (email.empty() || name == email) return name;
  return name + " <" + email + ">";
}

}  // namespace

std::vector<std::string> read_participants(const std::optional<std::string>& participants_json) {
  std::vector<std::string> out;
  if (!participants_json) return out;
  auto parsed = nlohmann::json::parse(*participants_json, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) return out;
  for (const auto& element : parsed) {
    if (element.is_string()) {
      out.push_back(element.get<std::string>());
    } else if (element.is_object()) {
      // Stored meetings keep {name, email} objects; an element with neither is skipped.
      if (auto text = attendee_text(element); !text.empty()) out.push_back(std::move(text));
    }
  }
  return out;
}

ContextAssembler ContextAssembler::create(store::ValidatedStore store, std::string cloud_base_url,
                                          std::string cloud_token) {
  ContextAssembler a(std::move(store));
  a.cloud_base_url = std::move(cloud_base_url);
  a.cloud_token = std::move(cloud_token);
  auto options = core::http::ClientOptions::with_timeouts(std::chrono::seconds(10), std::chrono::seconds(10));
  auto client = core::http::HttpClient::create(options);
  if (!client) client = core::http::HttpClient::create();
  if (client) a.http_client = std::move(*client);
  return a;
}

std::vector<EmailSummary> ContextAssembler::fetch_recent_emails(std::int64_t project_id,
                                                                std::string_view company_domain) const {
  auto rows = read_rows<context_assembler::EmailRow>(store, kEmailSql, &decode_email_row, project_id,
                                                     static_cast<std::int64_t>(max_emails));
  if (!rows) return {};
  const bool gong_first = core::email_provenance::gong_tag_direction_first_enabled();
  std::vector<EmailSummary> out;
  out.reserve(rows->size());
  for (const auto& row : *rows) {
    std::optional<std::string> body = row.body_preview;
    // The labelled source text keeps quoted history: the reader of a deal sees
    // what the customer replied to.
    if (auto source = rag_source::build_email_source_text_inner(store, row.id, false); source && *source)
      body = rag_source::truncate_chars((*source)->text, kEmailBodyChars);
    EmailSummary s;
    s.id = row.id;
    s.received_at = row.received_at;
    s.direction = core::email_provenance::effective_message_direction_with(
        row.source_kind.value_or(""), row.subject, row.from_email, row.direction.value_or(""), company_domain,
        gong_first);
    s.subject = row.subject;
    s.from_email = row.from_email;
    s.source_kind = row.source_kind;
    s.stored_features = build_stored_features(row, body);
    s.body = std::move(body);
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<Commitment> ContextAssembler::fetch_open_commitments(std::int64_t project_id) const {
  auto rows = read_rows<Commitment>(store, kCommitmentSql, &store::CommitmentRow::from_row, project_id);
  return rows ? std::move(*rows) : std::vector<Commitment>{};
}

std::vector<TranscriptSummary> ContextAssembler::fetch_transcripts(std::int64_t project_id) const {
  const auto limit = static_cast<std::int64_t>(max_transcripts);
  const std::string primary_sql = std::string(kTranscriptColumns) +
                                  " AND COALESCE(t.provider, '') <> 'salesforce'"
                                  " GROUP BY d.doc_id ORDER BY t.meeting_start_at DESC LIMIT ?";
  const std::string crm_sql = std::string(kTranscriptColumns) + std::string(kCrmTranscriptTail);
  auto primary = read_rows<TranscriptRow>(store, primary_sql, &decode_transcript_row, project_id, project_id, limit);
  auto crm = read_rows<TranscriptRow>(store, crm_sql, &decode_transcript_row, project_id, project_id,
                                      store.clock().unix_seconds(), limit);
  auto window = merge_transcript_window(primary ? std::move(*primary) : std::vector<TranscriptRow>{},
                                        crm ? std::move(*crm) : std::vector<TranscriptRow>{},
                                        std::max<std::size_t>(max_transcripts, 1));
  std::vector<TranscriptSummary> out;
  out.reserve(window.size());
  for (auto& row : window) {
    std::string text = row.transcript_text.value_or("");
    if (row.doc_id) {
      if (auto source = rag_source::build_transcript_source_text(store, *row.doc_id); source && *source)
        text = std::move((*source)->text);
    }
    TranscriptSummary s;
    s.doc_id = std::move(row.doc_id);
    s.title = std::move(row.title);
    s.started_at = row.started_at;
    if (row.duration_seconds) s.duration_minutes = *row.duration_seconds / 60;
    s.participants = read_participants(row.participants_json);
    s.text = excerpt_with_marker(text, kTranscriptExcerptChars, kTranscriptTruncatedMarker);
    out.push_back(std::move(s));
  }
  return out;
}

std::optional<SalesforceSnapshot> ContextAssembler::fetch_salesforce_snapshot(const core::Project& project) const {
  struct SnapshotRow {
    std::optional<std::string> stage;
    std::optional<double> amount;
    std::optional<std::int64_t> close_date;
    std::optional<std::string> owner_name;
    std::optional<std::string> raw_json;
  };
  auto rows = read_rows<SnapshotRow>(
      store, kSnapshotSql,
      [](const store::Row& row) -> store::StoreResult<SnapshotRow> {
        return SnapshotRow{opt<std::string>(row, "stage"), opt<double>(row, "amount"),
                           opt<std::int64_t>(row, "close_date"), opt<std::string>(row, "owner_name"),
                           opt<std::string>(row, "raw_json")};
      },
      project.id);
  if (!rows || rows->empty()) return std::nullopt;
  const SnapshotRow& row = rows->front();
  nlohmann::json raw;
  if (row.raw_json) {
    raw = nlohmann::json::parse(*row.raw_json, nullptr, false);
    if (raw.is_discarded()) raw = nullptr;
  }
  SalesforceSnapshot s;
  if (row.close_date) s.close_date = utc_day(*row.close_date);
  if (!s.close_date) s.close_date = raw_text(raw, "CloseDate");
  s.stage = row.stage ? row.stage : raw_text(raw, "StageName");
  if (row.amount) {
    s.amount = row.amount;
  } else if (raw.is_object()) {
    if (auto it = raw.find("Amount"); it != raw.end() && it->is_number()) s.amount = it->get<double>();
  }
  if (row.owner_name) {
    s.owner_name = row.owner_name;
  } else if (raw.is_object()) {
    if (auto it = raw.find("Owner"); it != raw.end()) s.owner_name = raw_text(*it, "Name");
  }
  s.competitor = raw_text(raw, "Competitor__c");
  s.champion = raw_text(raw, "Champion__c");
  return s;
}

std::vector<ChatSummary> ContextAssembler::fetch_recent_chats(std::int64_t project_id) const {
  const std::int64_t cutoff = store.clock().unix_seconds() - kChatWindowSeconds;
  auto rows = read_rows<ChatSummary>(
      store, kChatSql,
      [](const store::Row& row) -> store::StoreResult<ChatSummary> {
        ChatSummary c;
        auto role = row.get<std::string>("role");
        auto content = row.get<std::string>("content");
        auto at = row.get<std::int64_t>("created_at");
        if (!role) return std::unexpected(role.error());
        if (!content) return std::unexpected(content.error());
        if (!at) return std::unexpected(at.error());
        c.role = std::move(*role);
        c.content = std::move(*content);
        c.created_at = *at;
        return c;
      },
      project_id, cutoff);
  if (!rows) return {};
  for (auto& chat : *rows) {
    if (chat.content.size() <= kChatContentBytes) continue;
    chat.content.resize(core::unicode::floor_char_boundary(chat.content, kChatContentBytes));
    chat.content += "\xE2\x80\xA6";
  }
  return std::move(*rows);
}

}  // namespace parvix::pipelines
