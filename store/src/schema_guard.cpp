// Schema the code keeps itself: enrichment columns and tables, recent-activity
// triggers and backfills, the project-type prompt tables, prompt attachments
// and the knowledge-folder index.
#include "parvix/store/schema_guard.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "parvix/store/validated_store.hpp"

namespace parvix::store {

namespace {

template <class T>
std::unexpected<StoreError> fail_with(const StoreResult<T>& r) {
  return std::unexpected(r.error());
}

// Runs fixed statements in order; the first failure is returned.
StoreResult<void> run_all(Connection& conn, std::initializer_list<std::string_view> statements) {
  for (auto sql : statements) {
    auto r = conn.execute(sql);
    if (!r) return fail_with(r);
  }
  return {};
}

struct Column {
  std::string_view name;
  ColumnDecl decl;
};

StoreResult<void> add_columns(Connection& conn, TableName table, std::initializer_list<Column> columns) {
  for (const auto& c : columns) {
    if (auto r = add_column_if_missing(conn, table, c.name, c.decl); !r) return r;
  }
  return {};
}

// A marker row of `settings`; a failing read counts as a missing marker.
bool marker_present(Connection& conn, std::string_view key) {
  auto r = conn.query_optional<std::int64_t>("SELECT 1 FROM settings WHERE key = ? LIMIT 1", key);
  return r && r->has_value();
}

void write_marker(Connection& conn, std::string_view key) {
  (void)conn.execute("INSERT OR REPLACE INTO settings (key, value) VALUES (?, 'done')", key);
}

}  // namespace

// ---------------------------------------------------------------------------
// Columns

StoreResult<bool> column_exists(Connection& conn, TableName table, std::string_view column) {
  auto sql = fmt::format("SELECT 1 FROM pragma_table_info('{}') WHERE name = ? LIMIT 1", table.view());
  auto r = conn.query_optional<std::int64_t>(sql, column);
  if (!r) return fail_with(r);
  return r->has_value();
}

StoreResult<void> add_column_if_missing(Connection& conn, TableName table, std::string_view column,
                                        ColumnDecl declaration) {
  auto exists = column_exists(conn, table, column);
  if (!exists) return fail_with(exists);
  if (*exists) return {};
  auto r = conn.execute(fmt::format("ALTER TABLE {} ADD COLUMN {}", table.view(), declaration.view()));
  if (!r) {
    // The other program added it between our check and our ALTER.
    if (is_duplicate_column_error(r.error())) return {};
    return fail_with(r);
  }
  return {};
}

// ---------------------------------------------------------------------------
// The guard of `migrate`

StoreResult<void> ensure_company_enrichment_columns(Connection& conn) {
  if (auto r = add_columns(conn, "companies",
                           {
                               {"registrable_domain", "registrable_domain TEXT"},
                               {"email_domain_examples_json", "email_domain_examples_json TEXT"},
                               {"website_url", "website_url TEXT"},
                               {"display_name_guess", "display_name_guess TEXT"},
                               {"legal_name", "legal_name TEXT"},
                               {"legal_name_source", "legal_name_source TEXT"},
                               {"legal_name_confidence", "legal_name_confidence REAL DEFAULT 0"},
                               {"last_enriched_at", "last_enriched_at INTEGER"},
                               {"enrich_status", "enrich_status TEXT DEFAULT 'pending'"},
                               {"enrich_error", "enrich_error TEXT"},
                           });
      !r)
    return r;
  return run_all(conn, {"CREATE UNIQUE INDEX IF NOT EXISTS idx_companies_registrable_domain "
                        "ON companies(registrable_domain)"});
}

StoreResult<void> ensure_people_enrichment_columns(Connection& conn) {
  if (auto r = add_columns(conn, "people",
                           {
                               {"primary_email", "primary_email TEXT"},
                               {"display_name", "display_name TEXT"},
                               {"first_name", "first_name TEXT"},
                               {"last_name", "last_name TEXT"},
                               {"title", "title TEXT"},
                               {"phone", "phone TEXT"},
                               {"phone_e164", "phone_e164 TEXT"},
                               {"is_external", "is_external INTEGER DEFAULT 1"},
                               {"last_seen_at", "last_seen_at INTEGER"},
                           });
      !r)
    return r;
  return run_all(conn, {
                           "CREATE UNIQUE INDEX IF NOT EXISTS idx_people_primary_email ON people(primary_email)",
                           "CREATE INDEX IF NOT EXISTS idx_people_company_id ON people(company_id)",
                       });
}

StoreResult<void> ensure_enrichment_tables(Connection& conn) {
  return run_all(conn, {
                           "CREATE TABLE IF NOT EXISTS entity_attributions (\n"
                           "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                           "    entity_type TEXT NOT NULL,\n"
                           "    entity_id INTEGER NOT NULL,\n"
                           "    field_name TEXT NOT NULL,\n"
                           "    source TEXT NOT NULL,\n"
                           "    confidence REAL,\n"
                           "    evidence_text TEXT,\n"
                           "    message_id TEXT,\n"
                           "    created_at INTEGER NOT NULL\n"
                           ")",
                           "CREATE INDEX IF NOT EXISTS idx_entity_attributions_entity "
                           "ON entity_attributions(entity_type, entity_id)",
                           "CREATE INDEX IF NOT EXISTS idx_entity_attributions_field "
                           "ON entity_attributions(entity_type, entity_id, field_name)",

                           "CREATE TABLE IF NOT EXISTS project_pulses (\n"
                           "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                           "    project_id INTEGER NOT NULL UNIQUE,\n"
                           "    pulse_text TEXT NOT NULL,\n"
                           "    model_id TEXT,\n"
                           "    generated_at INTEGER NOT NULL\n"
                           ")",
                           "CREATE INDEX IF NOT EXISTS idx_project_pulses_project ON project_pulses(project_id)",

                           "CREATE TABLE IF NOT EXISTS relationship_alerts (\n"
                           "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                           "    person_id INTEGER NOT NULL,\n"
                           "    alert_type TEXT NOT NULL,\n"
                           "    message TEXT NOT NULL,\n"
                           "    severity TEXT NOT NULL DEFAULT 'medium',\n"
                           "    created_at INTEGER NOT NULL,\n"
                           "    dismissed_at INTEGER\n"
                           ")",
                           "CREATE INDEX IF NOT EXISTS idx_rel_alerts_person "
                           "ON relationship_alerts(person_id, dismissed_at)",

                           "CREATE TABLE IF NOT EXISTS pending_sync_actions (\n"
                           "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                           "    entity_type TEXT NOT NULL,\n"
                           "    entity_id INTEGER NOT NULL,\n"
                           "    target_system TEXT NOT NULL,\n"
                           "    target_field TEXT NOT NULL,\n"
                           "    suggested_value TEXT NOT NULL,\n"
                           "    status TEXT NOT NULL DEFAULT 'pending',\n"
                           "    created_at INTEGER NOT NULL,\n"
                           "    actioned_at INTEGER\n"
                           ")",

                           "CREATE TABLE IF NOT EXISTS ghost_drafts (\n"
                           "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                           "    email_id INTEGER NOT NULL,\n"
                           "    project_id INTEGER,\n"
                           "    draft_text TEXT NOT NULL,\n"
                           "    model_id TEXT,\n"
                           "    generated_at INTEGER NOT NULL,\n"
                           "    used_at INTEGER\n"
                           ")",
                           "CREATE INDEX IF NOT EXISTS idx_ghost_drafts_email ON ghost_drafts(email_id)",

                           "CREATE TABLE IF NOT EXISTS conflict_flags (\n"
                           "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                           "    email_id INTEGER NOT NULL,\n"
                           "    conflicting_email_id INTEGER,\n"
                           "    conflict_type TEXT NOT NULL,\n"
                           "    description TEXT NOT NULL,\n"
                           "    severity TEXT NOT NULL DEFAULT 'medium',\n"
                           "    project_id INTEGER,\n"
                           "    created_at INTEGER NOT NULL,\n"
                           "    resolved_at INTEGER\n"
                           ")",
                           "CREATE INDEX IF NOT EXISTS idx_conflict_flags_project "
                           "ON conflict_flags(project_id, resolved_at)",
                       });
}

StoreResult<void> ensure_recent_activity_schema(Connection& conn) {
  if (auto r = run_all(
          conn,
          {
              "CREATE INDEX IF NOT EXISTS idx_people_last_seen_at ON people(last_seen_at DESC)",
              "CREATE TRIGGER IF NOT EXISTS tg_email_insert_bump_person_activity\n"
              "AFTER INSERT ON emails\n"
              "WHEN NEW.from_email IS NOT NULL AND NEW.received_at IS NOT NULL\n"
              "BEGIN\n"
              "    UPDATE people SET last_seen_at = NEW.received_at\n"
              "    WHERE email = NEW.from_email AND COALESCE(last_seen_at, 0) < NEW.received_at;\n"
              "END",
              "CREATE TRIGGER IF NOT EXISTS tg_email_recipient_insert_bump_person_activity\n"
              "AFTER INSERT ON email_recipients\n"
              "BEGIN\n"
              "    UPDATE people SET last_seen_at = (SELECT received_at FROM emails WHERE id = NEW.email_id)\n"
              "    WHERE email = NEW.email\n"
              "      AND (SELECT received_at FROM emails WHERE id = NEW.email_id) IS NOT NULL\n"
              "      AND COALESCE(last_seen_at, 0) < (SELECT received_at FROM emails WHERE id = NEW.email_id);\n"
              "END",
          });
      !r)
    return r;

  auto tables = conn.query_one<std::int64_t>(
      "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'external_records'");
  if (tables && *tables > 0) {
    // A contact change moves the person forward; a row whose raw JSON does not
    // parse changes nothing and never blocks the CRM write.
    static constexpr const char* kWhen =
        "WHEN NEW.source_object IN ('contact', 'lead', 'Contact', 'Lead')\n"
        " AND NEW.source_last_modified_at IS NOT NULL\n"
        " AND NEW.raw_json IS NOT NULL AND json_valid(NEW.raw_json)\n";
    static constexpr const char* kBody =
        "BEGIN\n"
        "    UPDATE people SET last_seen_at = NEW.source_last_modified_at\n"
        "    WHERE lower(COALESCE(primary_email, email)) = lower(COALESCE(\n"
        "              json_extract(NEW.raw_json, '$.email'),\n"
        "              json_extract(NEW.raw_json, '$.Email'),\n"
        "              json_extract(NEW.raw_json, '$.properties.email')))\n"
        "      AND COALESCE(last_seen_at, 0) < NEW.source_last_modified_at;\n"
        "END";
    auto insert_trigger = fmt::format(
        "CREATE TRIGGER IF NOT EXISTS tg_external_record_insert_bump_person_activity\n"
        "AFTER INSERT ON external_records\n{}{}",
        kWhen, kBody);
    auto update_trigger = fmt::format(
        "CREATE TRIGGER IF NOT EXISTS tg_external_record_update_bump_person_activity\n"
        "AFTER UPDATE OF source_last_modified_at, raw_json ON external_records\n{}{}",
        kWhen, kBody);
    if (auto r = conn.execute(insert_trigger); !r) return fail_with(r);
    if (auto r = conn.execute(update_trigger); !r) return fail_with(r);
  }

  constexpr std::string_view kMarker = "recent_activity_people_backfill_v1";
  if (!marker_present(conn, kMarker)) {
    (void)conn.execute(
        "UPDATE people SET last_seen_at = latest.ts\n"
        "FROM (\n"
        "    SELECT person_id, MAX(ts) AS ts FROM (\n"
        "        SELECT p.id AS person_id, e.received_at AS ts\n"
        "        FROM people p JOIN emails e ON e.from_email = p.email\n"
        "        WHERE e.received_at IS NOT NULL\n"
        "        UNION ALL\n"
        "        SELECT p.id, e.received_at\n"
        "        FROM people p\n"
        "        JOIN email_recipients r ON r.email = p.email\n"
        "        JOIN emails e ON e.id = r.email_id\n"
        "        WHERE e.received_at IS NOT NULL\n"
        "    ) GROUP BY person_id\n"
        ") AS latest\n"
        "WHERE people.id = latest.person_id\n"
        "  AND (people.last_seen_at IS NULL OR people.last_seen_at < latest.ts)");
    write_marker(conn, kMarker);
  }
  return {};
}

StoreResult<void> ensure_crm_contact_people_backfill(Connection& conn, const core::Clock& clock) {
  constexpr std::string_view kMarker = "crm_contact_people_backfill_v1";
  if (marker_present(conn, kMarker)) return {};
  auto now = std::max<std::int64_t>(0, clock.unix_seconds());
  (void)conn.execute(
      "INSERT OR IGNORE INTO people (name, email, company_id, created_at, updated_at)\n"
      "SELECT\n"
      "    CASE WHEN trim(COALESCE(c.display_name, ''), ' ' || char(9, 10, 13)) = '' THEN c.address\n"
      "         ELSE trim(c.display_name, ' ' || char(9, 10, 13)) END,\n"
      "    c.address,\n"
      "    (SELECT co.id FROM companies co\n"
      "     WHERE c.company_source_id IS NOT NULL\n"
      "       AND co.external_source = lower(c.source_system) || ':company:' || c.company_source_id\n"
      "     LIMIT 1),\n"
      "    ?1, ?1\n"
      "FROM (\n"
      "    SELECT er.display_name, er.source_system, er.associated_company_source_id AS company_source_id,\n"
      // The first present of the three places of the address; malformed JSON
      // gives none rather than failing the statement.
      "           lower(trim(CASE WHEN json_valid(er.raw_json) THEN COALESCE(\n"
      "               json_extract(er.raw_json, '$.email'), json_extract(er.raw_json, '$.Email'),\n"
      "               json_extract(er.raw_json, '$.properties.email')) END,\n"
      "               ' ' || char(9, 10, 13))) AS address\n"
      "    FROM external_records er\n"
      "    WHERE lower(er.source_object) IN ('contact', 'lead') AND er.raw_json IS NOT NULL\n"
      ") AS c\n"
      "WHERE c.address IS NOT NULL AND c.address <> '' AND c.address LIKE '%_@_%'\n"
      "  AND NOT EXISTS (SELECT 1 FROM people p WHERE lower(p.email) = c.address)",
      now);
  write_marker(conn, kMarker);
  return {};
}

// The call log's charge and request id came after the table; older files lack them.
StoreResult<void> ensure_ai_usage_log_columns(Connection& conn) {
  return add_columns(conn, "ai_usage_log",
                     {
                         {"credits_micro", "credits_micro INTEGER"},
                         {"client_request_id", "client_request_id TEXT"},
                     });
}

StoreResult<void> ensure_p1_enrichment_schema(const ValidatedStore& store) {
  auto conn = store.acquire();
  if (!conn) return fail_with(conn);
  if (auto r = ensure_ai_usage_log_columns(**conn); !r) return r;
  if (auto r = ensure_company_enrichment_columns(**conn); !r) return r;
  if (auto r = ensure_people_enrichment_columns(**conn); !r) return r;
  if (auto r = ensure_enrichment_tables(**conn); !r) return r;
  if (auto r = ensure_recent_activity_schema(**conn); !r) return r;
  return ensure_crm_contact_people_backfill(**conn, store.clock());
}

// ---------------------------------------------------------------------------
// Project-type prompt tables

namespace {

constexpr std::string_view kPinMetadataColumns[] = {"pin_scope",  "pin_project_id", "pinned_by",
                                                    "pinned_at", "last_run_at",    "run_count"};

StoreResult<void> create_project_type_prompt_schema(Connection& conn) {
  if (auto r = run_all(
          conn,
          {
              "CREATE TABLE IF NOT EXISTS project_type_prompts (\n"
              "    prompt_key TEXT PRIMARY KEY,\n"
              "    project_type TEXT NOT NULL,\n"
              "    label TEXT NOT NULL,\n"
              "    prompt_text TEXT NOT NULL,\n"
              "    llm_model_ref TEXT,\n"
              "    tags_json TEXT NOT NULL DEFAULT '[]',\n"
              "    priority INTEGER,\n"
              "    is_enabled INTEGER NOT NULL DEFAULT 1,\n"
              "    is_builtin INTEGER NOT NULL DEFAULT 0,\n"
              "    is_pinned INTEGER NOT NULL DEFAULT 0,\n"
              "    pin_tab_label TEXT,\n"
              "    pin_scope TEXT NOT NULL DEFAULT 'global',\n"
              "    pin_project_id INTEGER,\n"
              "    pinned_by TEXT,\n"
              "    pinned_at INTEGER,\n"
              "    last_run_at INTEGER,\n"
              "    run_count INTEGER NOT NULL DEFAULT 0,\n"
              "    created_at INTEGER NOT NULL,\n"
              "    updated_at INTEGER NOT NULL\n"
              ")",
              "CREATE INDEX IF NOT EXISTS idx_project_type_prompts_type_enabled\n"
              "    ON project_type_prompts(project_type, is_enabled, updated_at DESC)",
              "CREATE TABLE IF NOT EXISTS project_type_prompt_chains (\n"
              "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
              "    project_type TEXT NOT NULL,\n"
              "    from_prompt_key TEXT NOT NULL,\n"
              "    to_prompt_key TEXT NOT NULL,\n"
              "    condition_type TEXT NOT NULL DEFAULT 'always',\n"
              "    condition_json TEXT NOT NULL DEFAULT '{}',\n"
              "    priority INTEGER NOT NULL DEFAULT 0,\n"
              "    is_enabled INTEGER NOT NULL DEFAULT 1,\n"
              "    created_at INTEGER NOT NULL,\n"
              "    updated_at INTEGER NOT NULL,\n"
              "    UNIQUE(project_type, from_prompt_key, to_prompt_key, condition_type)\n"
              ")",
              "CREATE INDEX IF NOT EXISTS idx_prompt_chains_type_from\n"
              "    ON project_type_prompt_chains(project_type, from_prompt_key, is_enabled, priority DESC)",
              "CREATE TABLE IF NOT EXISTS chat_prompt_runs (\n"
              "    run_id TEXT PRIMARY KEY,\n"
              "    thread_id TEXT NOT NULL,\n"
              "    project_type TEXT NOT NULL,\n"
              "    prompt_key TEXT NOT NULL,\n"
              "    user_message_id TEXT,\n"
              "    assistant_message_id TEXT,\n"
              "    assistant_confidence REAL,\n"
              "    assistant_status TEXT,\n"
              "    created_at INTEGER NOT NULL\n"
              ")",
              "CREATE INDEX IF NOT EXISTS idx_chat_prompt_runs_thread_created\n"
              "    ON chat_prompt_runs(thread_id, created_at DESC)",
              "CREATE INDEX IF NOT EXISTS idx_chat_prompt_runs_prompt\n"
              "    ON chat_prompt_runs(project_type, prompt_key, created_at DESC)",
              "CREATE UNIQUE INDEX IF NOT EXISTS idx_chat_prompt_runs_assistant_message\n"
              "    ON chat_prompt_runs(assistant_message_id) WHERE assistant_message_id IS NOT NULL",
          });
      !r)
    return r;

  // An older table gains the model and pin columns; the pin index comes only
  // after every column it covers exists.
  if (auto r = add_columns(conn, "project_type_prompts",
                           {
                               {"llm_model_ref", "llm_model_ref TEXT"},
                               {"is_pinned", "is_pinned INTEGER NOT NULL DEFAULT 0"},
                               {"pin_tab_label", "pin_tab_label TEXT"},
                               {"pin_scope", "pin_scope TEXT NOT NULL DEFAULT 'global'"},
                               {"pin_project_id", "pin_project_id INTEGER"},
                               {"pinned_by", "pinned_by TEXT"},
                               {"pinned_at", "pinned_at INTEGER"},
                               {"last_run_at", "last_run_at INTEGER"},
                               {"run_count", "run_count INTEGER NOT NULL DEFAULT 0"},
                           });
      !r)
    return r;
  return run_all(conn, {"CREATE INDEX IF NOT EXISTS idx_project_type_prompts_pin_scope\n"
                        "    ON project_type_prompts(pin_scope, pin_project_id, is_pinned, is_enabled, "
                        "updated_at DESC)"});
}

StoreResult<bool> prompt_columns_exist(const ValidatedStore& store, std::initializer_list<std::string_view> names) {
  if (store.prompt_schema_once().is_set()) return true;
  auto conn = store.acquire();
  if (!conn) return fail_with(conn);
  for (auto name : names) {
    auto e = column_exists(**conn, "project_type_prompts", name);
    if (!e) return fail_with(e);
    if (!*e) return false;
  }
  return true;
}

}  // namespace

StoreResult<void> ensure_project_type_prompt_schema(const ValidatedStore& store) {
  return store.prompt_schema_once().get_or_try_init([&]() -> StoreResult<void> {
    auto conn = store.acquire();
    if (!conn) return fail_with(conn);
    return create_project_type_prompt_schema(**conn);
  });
}

StoreResult<bool> has_project_type_prompt_column(const ValidatedStore& store, std::string_view column) {
  auto conn = store.acquire();
  if (!conn) return fail_with(conn);
  return column_exists(**conn, "project_type_prompts", column);
}

StoreResult<bool> has_project_type_prompt_model_column(const ValidatedStore& store) {
  return prompt_columns_exist(store, {"llm_model_ref"});
}

StoreResult<bool> has_pinned_prompt_columns(const ValidatedStore& store) {
  return prompt_columns_exist(store, {"is_pinned"});
}

StoreResult<bool> has_pin_metadata_columns(const ValidatedStore& store) {
  return prompt_columns_exist(store, {kPinMetadataColumns[0], kPinMetadataColumns[1], kPinMetadataColumns[2],
                                      kPinMetadataColumns[3], kPinMetadataColumns[4], kPinMetadataColumns[5]});
}

// ---------------------------------------------------------------------------
// Prompt attachments

StoreResult<void> ensure_prompt_attachments_table(const ValidatedStore& store) {
  auto conn = store.acquire();
  if (!conn) return fail_with(conn);
  Connection& c = **conn;
  if (auto r = run_all(c, {
                              "CREATE TABLE IF NOT EXISTS prompt_attachments (\n"
                              "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                              "    owner_type TEXT NOT NULL,\n"
                              "    owner_id TEXT NOT NULL,\n"
                              "    filename TEXT NOT NULL,\n"
                              "    file_type TEXT NOT NULL,\n"
                              "    original_path TEXT,\n"
                              "    extracted_text TEXT NOT NULL,\n"
                              "    char_count INTEGER NOT NULL,\n"
                              "    created_at INTEGER NOT NULL\n"
                              ")",
                              "CREATE INDEX IF NOT EXISTS idx_prompt_attachments_owner\n"
                              "    ON prompt_attachments(owner_type, owner_id)",
                          });
      !r)
    return r;
  // Later columns; a failure here leaves the table usable and the next call
  // tries again.
  for (const Column& col : {Column{"summary_snippet", "summary_snippet TEXT"},
                            Column{"cloud_doc_id", "cloud_doc_id TEXT"}, Column{"sha256", "sha256 TEXT"},
                            Column{"synced_at", "synced_at INTEGER"}, Column{"deleted_at", "deleted_at INTEGER"}}) {
    (void)add_column_if_missing(c, "prompt_attachments", col.name, col.decl);
  }
  (void)c.execute(
      "CREATE INDEX IF NOT EXISTS idx_prompt_attachments_cloud_doc ON prompt_attachments(owner_id, cloud_doc_id)");
  return {};
}

// ---------------------------------------------------------------------------
// Knowledge-folder index

namespace kb::schema {

StoreResult<void> ensure_schema(Pool& pool, std::size_t dimension) {
  auto conn = pool.acquire();
  if (!conn) return fail_with(conn);
  Connection& c = **conn;
  if (auto r = run_all(c, {
                              "CREATE TABLE IF NOT EXISTS kb_files (\n"
                              "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                              "    path TEXT NOT NULL UNIQUE,\n"
                              "    sha256 TEXT NOT NULL,\n"
                              "    size_bytes INTEGER NOT NULL,\n"
                              "    mtime INTEGER NOT NULL,\n"
                              "    indexed_at INTEGER NOT NULL,\n"
                              "    chunk_count INTEGER NOT NULL DEFAULT 0,\n"
                              "    source TEXT NOT NULL DEFAULT 'user'\n"
                              ")",
                          });
      !r)
    return r;
  // When the column test itself fails, the ALTER decides: an existing column
  // answers "duplicate column", which counts as success.
  auto has_source = column_exists(c, "kb_files", "source");
  if (!has_source || !*has_source) {
    if (auto r = c.execute("ALTER TABLE kb_files ADD COLUMN source TEXT NOT NULL DEFAULT 'user'"); !r) {
      if (!is_duplicate_column_error(r.error())) return fail_with(r);
    }
  }
  if (auto r = run_all(c, {
                              "CREATE INDEX IF NOT EXISTS idx_kb_files_source ON kb_files(source)",
                              "CREATE TABLE IF NOT EXISTS kb_chunks (\n"
                              "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                              "    file_id INTEGER NOT NULL REFERENCES kb_files(id) ON DELETE CASCADE,\n"
                              "    chunk_idx INTEGER NOT NULL,\n"
                              "    content TEXT NOT NULL,\n"
                              "    char_start INTEGER NOT NULL,\n"
                              "    char_end INTEGER NOT NULL,\n"
                              "    UNIQUE(file_id, chunk_idx)\n"
                              ")",
                              "CREATE INDEX IF NOT EXISTS idx_kb_chunks_file ON kb_chunks(file_id)",
                              "CREATE VIRTUAL TABLE IF NOT EXISTS kb_chunks_fts USING fts5(\n"
                              "    content, content='kb_chunks', content_rowid='id', tokenize='porter unicode61')",
                              "CREATE TRIGGER IF NOT EXISTS kb_chunks_ai AFTER INSERT ON kb_chunks BEGIN\n"
                              "    INSERT INTO kb_chunks_fts(rowid, content) VALUES (NEW.id, NEW.content);\n"
                              "END",
                              "CREATE TRIGGER IF NOT EXISTS kb_chunks_ad AFTER DELETE ON kb_chunks BEGIN\n"
                              "    INSERT INTO kb_chunks_fts(kb_chunks_fts, rowid, content) "
                              "VALUES ('delete', OLD.id, OLD.content);\n"
                              "END",
                              "CREATE TRIGGER IF NOT EXISTS kb_chunks_au AFTER UPDATE ON kb_chunks BEGIN\n"
                              "    INSERT INTO kb_chunks_fts(kb_chunks_fts, rowid, content) "
                              "VALUES ('delete', OLD.id, OLD.content);\n"
                              "    INSERT INTO kb_chunks_fts(rowid, content) VALUES (NEW.id, NEW.content);\n"
                              "END",
                          });
      !r)
    return r;
  // Without the vector extension the knowledge index works on text alone.
  (void)c.execute(fmt::format(
      "CREATE VIRTUAL TABLE IF NOT EXISTS kb_chunks_vec_{0} USING vec0(\n"
      "    id INTEGER PRIMARY KEY, embedding float[{0}] distance_metric=cosine)",
      dimension));
  return {};
}

}  // namespace kb::schema

}  // namespace parvix::store
