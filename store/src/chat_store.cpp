// The chat store and the listings of project-type chat prompts.
#include "parvix/store/chat_store.hpp"

#include <algorithm>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "parvix/core/json.hpp"
#include "parvix/core/uuid.hpp"
#include "parvix/store/busy.hpp"
#include "parvix/store/schema_guard.hpp"
#include "query_support.hpp"

namespace parvix::store {

using namespace types::chat;
using query_detail::read_or_empty;
using repo_detail::read_named;

namespace {

// Threads whose answer is being produced in this process, with a count each.
std::mutex g_in_flight_mu;
std::map<std::string, int, std::less<>>& in_flight() {
  static std::map<std::string, int, std::less<>> threads;
  return threads;
}

StoreResult<ChatMessage> read_message(const Row& row) {
  ChatMessage m;
  std::optional<StoreError> e;
  read_named(row, "id", m.id, e);
  read_named(row, "thread_id", m.thread_id, e);
  read_named(row, "role", m.role, e);
  read_named(row, "content", m.content, e);
  read_named(row, "created_at", m.created_at, e);
  read_named(row, "content_blocks_json", m.content_blocks_json, e);
  if (e) return std::unexpected(std::move(*e));
  return m;
}

StoreResult<ChatCitation> read_citation(const Row& row) {
  ChatCitation c;
  std::optional<StoreError> e;
  read_named(row, "id", c.id, e);
  read_named(row, "message_id", c.message_id, e);
  read_named(row, "chunk_id", c.chunk_id, e);
  read_named(row, "source_type", c.source_type, e);
  read_named(row, "source_id", c.source_id, e);
  read_named(row, "title", c.title, e);
  read_named(row, "snippet", c.snippet, e);
  read_named(row, "deep_link", c.deep_link, e);
  read_named(row, "created_at", c.created_at, e);
  if (e) return std::unexpected(std::move(*e));
  return c;
}

StoreResult<PromptChainRow> read_chain(const Row& row) {
  PromptChainRow c;
  std::optional<StoreError> e;
  read_named(row, "id", c.id, e);
  read_named(row, "project_type", c.project_type, e);
  read_named(row, "from_prompt_key", c.from_prompt_key, e);
  read_named(row, "to_prompt_key", c.to_prompt_key, e);
  read_named(row, "condition_type", c.condition_type, e);
  read_named(row, "condition_json", c.condition_json, e);
  read_named(row, "priority", c.priority, e);
  read_named(row, "is_enabled", c.is_enabled, e);
  read_named(row, "created_at", c.created_at, e);
  read_named(row, "updated_at", c.updated_at, e);
  if (e) return std::unexpected(std::move(*e));
  return c;
}

struct PromptColumns {
  bool model = false;
  bool pinned = false;
  bool pin_metadata = false;
};

StoreResult<PromptColumns> prompt_columns(const ValidatedStore& store) {
  PARVIX_TRY(ensure_project_type_prompt_schema(store));
  PromptColumns c;
  c.model = PARVIX_TRY(has_project_type_prompt_model_column(store));
  c.pinned = PARVIX_TRY(has_pinned_prompt_columns(store));
  c.pin_metadata = PARVIX_TRY(has_pin_metadata_columns(store));
  return c;
}

StoreResult<std::vector<ProjectTypePrompt>> select_prompts(const ValidatedStore& store, const PromptColumns& c,
                                                           std::string_view where_and_order,
                                                           const std::optional<std::string>& project_type) {
  auto sql = fmt::format("SELECT {} FROM project_type_prompts {}",
                         prompt_select_cols(c.model, c.pinned, c.pin_metadata), where_and_order);
  auto conn = PARVIX_TRY(store.acquire());
  auto st = project_type ? PARVIX_TRY(conn->prepare(sql, *project_type)) : PARVIX_TRY(conn->prepare(sql));
  return query_detail::collect<ProjectTypePrompt>(
      st, [&](const Row& row) { return map_prompt_row(row, c.model, c.pinned, c.pin_metadata); });
}

constexpr std::string_view kPromptOrder = "COALESCE(priority, 0) DESC, updated_at DESC, created_at DESC";

}  // namespace

ChatAnswerInFlight::~ChatAnswerInFlight() {
  if (thread_id_.empty()) return;
  std::lock_guard lock(g_in_flight_mu);
  auto it = in_flight().find(thread_id_);
  if (it != in_flight().end() && --it->second <= 0) in_flight().erase(it);
}

std::optional<ChatAnswerInFlight> ChatStore::try_begin_answer(std::string_view thread_id) {
  std::lock_guard lock(g_in_flight_mu);
  auto [it, inserted] = in_flight().try_emplace(std::string(thread_id), 1);
  if (!inserted) return std::nullopt;
  return ChatAnswerInFlight(std::string(thread_id));
}

bool ChatStore::answer_in_flight(std::string_view thread_id) {
  std::lock_guard lock(g_in_flight_mu);
  return in_flight().find(thread_id) != in_flight().end();
}

StoreResult<std::optional<ChatThreadBundle>> ChatStore::load_thread(std::string_view thread_id) const {
  auto conn = PARVIX_TRY(store_->acquire());
  ChatThreadBundle b;
  {
    auto st = PARVIX_TRY(
        conn->prepare("SELECT id, scope_json, created_at, last_used_at FROM chat_threads WHERE id = ?", thread_id));
    if (!PARVIX_TRY(st.step())) return std::optional<ChatThreadBundle>();
    auto row = st.row();
    std::optional<StoreError> e;
    read_named(row, "id", b.id, e);
    read_named(row, "scope_json", b.scope_json, e);
    read_named(row, "created_at", b.created_at, e);
    read_named(row, "last_used_at", b.last_used_at, e);
    if (e) return std::unexpected(std::move(*e));
  }
  {
    auto st = PARVIX_TRY(conn->prepare(
        "SELECT id, thread_id, role, content, created_at, content_blocks_json FROM chat_messages "
        "WHERE thread_id = ? ORDER BY created_at ASC",
        thread_id));
    b.messages = PARVIX_TRY(query_detail::collect<ChatMessage>(st, read_message));
  }
  {
    auto st = PARVIX_TRY(conn->prepare(
        "SELECT c.id AS id, c.message_id AS message_id, c.chunk_id AS chunk_id, c.source_type AS source_type, "
        "c.source_id AS source_id, c.title AS title, c.snippet AS snippet, c.deep_link AS deep_link, "
        "c.created_at AS created_at FROM chat_citations c JOIN chat_messages m ON m.id = c.message_id "
        "WHERE m.thread_id = ? ORDER BY c.created_at ASC",
        thread_id));
    b.citations = PARVIX_TRY(query_detail::collect<ChatCitation>(st, read_citation));
  }
  return std::optional<ChatThreadBundle>(std::move(b));
}

StoreResult<ChatMessage> ChatStore::append_message(std::string_view thread_id, std::string_view role,
                                                   std::string_view content,
                                                   const std::optional<std::string>& content_blocks_json) const {
  ChatMessage m;
  m.id = core::uuid_v4();
  m.thread_id = std::string(thread_id);
  m.role = std::string(role);
  m.content = std::string(content);
  m.created_at = repo_detail::unix_now(*store_);
  m.content_blocks_json = content_blocks_json;
  auto conn = PARVIX_TRY(store_->acquire());
  PARVIX_TRY(conn->execute(
      "INSERT INTO chat_messages (id, thread_id, role, content, created_at, content_blocks_json) "
      "VALUES (?, ?, ?, ?, ?, ?)",
      m.id, m.thread_id, m.role, m.content, m.created_at, m.content_blocks_json));
  PARVIX_TRY(conn->execute("UPDATE chat_threads SET last_used_at = ? WHERE id = ?", m.created_at, thread_id));
  return m;
}

StoreResult<std::vector<std::string>> ChatStore::delete_unanswered_tail(std::string_view thread_id) const {
  // A question whose answer is still being produced is not unanswered.
  if (answer_in_flight(thread_id)) return std::vector<std::string>{};
  struct Deleted {
    std::int64_t rowid = 0;
    std::string id;
    std::string content;
  };
  auto deleted = PARVIX_TRY(retry_if_locked(
      [&]() -> StoreResult<std::vector<Deleted>> {
        auto conn = PARVIX_TRY(store_->acquire());
        auto st = PARVIX_TRY(conn->prepare(
            "DELETE FROM chat_messages WHERE thread_id = ?1 AND role = 'user' AND rowid > "
            "COALESCE((SELECT MAX(rowid) FROM chat_messages WHERE thread_id = ?1 AND role <> 'user'), 0) "
            "RETURNING rowid, id, content",
            thread_id));
        return query_detail::collect<Deleted>(st, [](const Row& row) -> StoreResult<Deleted> {
          Deleted d;
          d.rowid = PARVIX_TRY(row.get<std::int64_t>(0));
          d.id = PARVIX_TRY(row.get<std::string>(1));
          d.content = PARVIX_TRY(row.get<std::string>(2));
          return d;
        });
      },
      *sleeper_));
  std::ranges::sort(deleted, {}, &Deleted::rowid);
  std::vector<std::string> out;
  for (auto& d : deleted) {
    (void)retry_if_locked(
        [&]() -> StoreResult<std::int64_t> {
          auto conn = PARVIX_TRY(store_->acquire());
          return conn->execute("DELETE FROM documents WHERE doc_id = ? AND doc_type = 'chat'", d.id);
        },
        *sleeper_);
    out.push_back(std::move(d.content));
  }
  return out;
}

StoreResult<std::vector<ProjectTypePrompt>> ChatStore::list_project_type_prompts(std::string_view project_type) const {
  auto c = PARVIX_TRY(prompt_columns(*store_));
  return select_prompts(*store_, c,
                        fmt::format("WHERE lower(project_type) = lower(?) AND is_enabled = 1 ORDER BY {}", kPromptOrder),
                        std::string(project_type));
}

StoreResult<std::vector<ProjectTypePrompt>> ChatStore::list_project_type_prompts_for_settings(
    const std::optional<std::string>& project_type, bool include_disabled) const {
  return store::list_project_type_prompts_for_settings(*store_, project_type, include_disabled);
}

StoreResult<std::string> ChatStore::create_thread(std::string_view scope_json) const {
  auto id = core::uuid_v4();
  auto now = repo_detail::unix_now(*store_);
  auto conn = PARVIX_TRY(store_->acquire());
  PARVIX_TRY(conn->execute(
      "INSERT INTO chat_threads (id, scope_json, created_at, last_used_at) VALUES (?1, ?2, ?3, ?3)", id, scope_json,
      now));
  return id;
}

StoreResult<void> ChatStore::log_chat_prompt_run(std::string_view run_id, std::string_view thread_id,
                                                 std::string_view project_type, std::string_view prompt_key,
                                                 const std::optional<std::string>& user_message_id,
                                                 const std::optional<std::string>& assistant_message_id,
                                                 std::optional<double> assistant_confidence,
                                                 const std::optional<std::string>& assistant_status) const {
  auto now = repo_detail::unix_now(*store_);
  auto conn = PARVIX_TRY(store_->acquire());
  PARVIX_TRY(conn->execute(
      "INSERT INTO chat_prompt_runs (run_id, thread_id, project_type, prompt_key, user_message_id, "
      "assistant_message_id, assistant_confidence, assistant_status, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(run_id) DO UPDATE SET thread_id = excluded.thread_id, project_type = excluded.project_type, "
      "prompt_key = excluded.prompt_key, user_message_id = excluded.user_message_id, "
      "assistant_message_id = excluded.assistant_message_id, assistant_confidence = excluded.assistant_confidence, "
      "assistant_status = excluded.assistant_status",
      run_id, thread_id, project_type, prompt_key, user_message_id, assistant_message_id, assistant_confidence,
      assistant_status, now));
  return {};
}

StoreResult<void> ChatStore::delete_project_type_prompt(std::string_view prompt_key) const {
  auto conn = PARVIX_TRY(store_->acquire());
  PARVIX_TRY(conn->execute("DELETE FROM project_type_prompts WHERE prompt_key = ?", prompt_key));
  return {};
}

StoreResult<std::vector<PromptChainRow>> ChatStore::list_prompt_chains_for_type_and_from(
    std::string_view project_type, std::string_view from_prompt_key) const {
  auto conn = PARVIX_TRY(store_->acquire());
  auto st = PARVIX_TRY(conn->prepare(
      "SELECT id, project_type, from_prompt_key, to_prompt_key, condition_type, condition_json, priority, "
      "is_enabled, created_at, updated_at FROM project_type_prompt_chains "
      "WHERE lower(project_type) = lower(?) AND from_prompt_key = ? AND is_enabled = 1 "
      "ORDER BY priority DESC, id ASC",
      project_type, from_prompt_key));
  return query_detail::collect<PromptChainRow>(st, read_chain);
}

StoreResult<std::optional<std::string>> ChatStore::latest_thread_for_scope(const ChatScopeKey& scope) const {
  auto conn = PARVIX_TRY(store_->acquire());
  // A scope text that is not JSON matches nothing instead of failing the lookup.
  return conn->query_optional<std::string>(
      "SELECT t.id FROM chat_threads t, (SELECT CASE WHEN json_valid(t2.scope_json) THEN t2.scope_json END AS s, "
      "t2.id AS tid FROM chat_threads t2) j WHERE j.tid = t.id AND j.s IS NOT NULL "
      "AND json_extract(j.s, '$.scope_kind') = ?1 "
      "AND COALESCE(json_extract(j.s, '$.project_id'), -1) = COALESCE(?2, -1) "
      "AND COALESCE(json_extract(j.s, '$.company_id'), -1) = COALESCE(?3, -1) "
      "AND COALESCE(json_extract(j.s, '$.person_id'), -1) = COALESCE(?4, -1) "
      "AND (json_type(j.s, '$.email_ids') IS NULL OR json_type(j.s, '$.email_ids') = 'null' "
      "OR (json_type(j.s, '$.email_ids') = 'array' AND json_array_length(j.s, '$.email_ids') = 0)) "
      "AND EXISTS (SELECT 1 FROM chat_messages m WHERE m.thread_id = t.id) "
      "ORDER BY t.last_used_at DESC LIMIT 1",
      scope.scope_kind, scope.project_id, scope.company_id, scope.person_id);
}

StoreResult<void> ChatStore::insert_citation(const ChatCitation& c) const {
  auto conn = PARVIX_TRY(store_->acquire());
  PARVIX_TRY(conn->execute(
      "INSERT INTO chat_citations (id, message_id, chunk_id, source_type, source_id, title, snippet, deep_link, "
      "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
      c.id, c.message_id, c.chunk_id, c.source_type, c.source_id, c.title, c.snippet, c.deep_link, c.created_at));
  return {};
}

std::string prompt_select_cols(bool has_model_column, bool has_pinned_columns, bool has_pin_metadata_columns) {
  std::string out = "prompt_key, project_type, label, prompt_text";
  if (has_model_column) out += ", llm_model_ref";
  out += ", tags_json, priority, is_enabled, is_builtin";
  if (has_pinned_columns) out += ", is_pinned, pin_tab_label";
  if (has_pin_metadata_columns) out += ", pin_scope, pin_project_id, pinned_by, pinned_at, last_run_at, run_count";
  out += ", created_at, updated_at";
  return out;
}

StoreResult<ProjectTypePrompt> map_prompt_row(const Row& row, bool has_model_column, bool has_pinned_columns,
                                              bool has_pin_metadata_columns) {
  ProjectTypePrompt p;
  std::optional<StoreError> e;
  std::string tags_json;
  read_named(row, "prompt_key", p.prompt_key, e);
  read_named(row, "project_type", p.project_type, e);
  read_named(row, "label", p.label, e);
  read_named(row, "prompt_text", p.prompt_text, e);
  if (has_model_column) read_named(row, "llm_model_ref", p.llm_model_ref, e);
  read_or_empty(row, "tags_json", tags_json, e);
  read_named(row, "priority", p.priority, e);
  read_named(row, "is_enabled", p.is_enabled, e);
  read_named(row, "is_builtin", p.is_builtin, e);
  if (has_pinned_columns) {
    read_named(row, "is_pinned", p.is_pinned, e);
    read_named(row, "pin_tab_label", p.pin_tab_label, e);
  }
  if (has_pin_metadata_columns) {
    read_named(row, "pin_scope", p.pin_scope, e);
    read_named(row, "pin_project_id", p.pin_project_id, e);
    read_named(row, "pinned_by", p.pinned_by, e);
    read_named(row, "pinned_at", p.pinned_at, e);
    read_named(row, "last_run_at", p.last_run_at, e);
    read_named(row, "run_count", p.run_count, e);
  }
  read_named(row, "created_at", p.created_at, e);
  read_named(row, "updated_at", p.updated_at, e);
  if (e) return std::unexpected(std::move(*e));
  auto tags = core::json::from_text<std::vector<std::string>>(tags_json);
  p.tags = tags ? std::move(*tags) : std::vector<std::string>{};
  return p;
}

StoreResult<std::vector<ProjectTypePrompt>> list_project_type_prompts_for_settings(
    const ValidatedStore& store, const std::optional<std::string>& project_type, bool include_disabled) {
  auto c = PARVIX_TRY(prompt_columns(store));
  if (project_type) {
    auto where = fmt::format("WHERE lower(project_type) = lower(?){} ORDER BY {}",
                             include_disabled ? "" : " AND is_enabled = 1", kPromptOrder);
    return select_prompts(store, c, where, project_type);
  }
  auto where = fmt::format("{} ORDER BY lower(project_type) ASC, {}", include_disabled ? "" : "WHERE is_enabled = 1",
                           kPromptOrder);
  return select_prompts(store, c, where, std::nullopt);
}

}  // namespace parvix::store
