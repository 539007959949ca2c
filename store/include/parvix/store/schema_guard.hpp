#pragma once
// Schema that the code keeps itself, beside the embedded migrations.
//
// The enrichment columns of `companies` and `people`, the recent-activity
// index and triggers, six further tables and two one-time backfills are ensured
// at every `migrate` by `ensure_p1_enrichment_schema`. The project-type prompt
// tables, the prompt attachment table and the knowledge-folder index have their
// own steps, run by the code that uses those tables.
//
// Every step is idempotent: on a database that already has everything it only
// runs existence checks and IF NOT EXISTS statements.
#include <cstddef>
#include <string_view>

#include "parvix/core/clock.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/pool.hpp"
#include "parvix/store/sqlite.hpp"

namespace parvix::store {

class ValidatedStore;

// Statement texts that may vary here come only from literals in code.
class ColumnDecl {
 public:
  consteval ColumnDecl(const char* text) : text_(text) {}  // NOLINT
  std::string_view view() const { return text_; }

 private:
  const char* text_;
};

// True when `table` has a column named `column` (the name is a bound parameter).
StoreResult<bool> column_exists(Connection& conn, TableName table, std::string_view column);

// Adds the column by "ALTER TABLE <table> ADD COLUMN <declaration>" unless it
// exists. When another process added the same column between the check and
// the ALTER, the column counts as present.
StoreResult<void> add_column_if_missing(Connection& conn, TableName table, std::string_view column,
                                        ColumnDecl declaration);

// ---- the guard run by `migrate`

// The ten enrichment columns of `companies` and their unique domain index.
StoreResult<void> ensure_company_enrichment_columns(Connection& conn);
// The nine enrichment columns of `people` and their two indexes.
StoreResult<void> ensure_people_enrichment_columns(Connection& conn);
// entity_attributions, project_pulses, relationship_alerts,
// pending_sync_actions, ghost_drafts, conflict_flags and their indexes.
StoreResult<void> ensure_enrichment_tables(Connection& conn);
// The `people` activity index and the triggers that move `last_seen_at`, then
// the one-time backfill of `last_seen_at` from mail (marker
// "recent_activity_people_backfill_v1").
StoreResult<void> ensure_recent_activity_schema(Connection& conn);
// The one-time creation of people from CRM contacts and leads (marker
// "crm_contact_people_backfill_v1"). Its failures are passed over.
StoreResult<void> ensure_crm_contact_people_backfill(Connection& conn, const core::Clock& clock);

// All of the above, in order, on one connection of the store.
StoreResult<void> ensure_p1_enrichment_schema(const ValidatedStore& store);

// ---- project-type prompt tables

// Creates `project_type_prompts`, `project_type_prompt_chains` and
// `chat_prompt_runs` with their indexes when missing, adds the model and pin
// columns to an older prompt table, then indexes the pin columns. Runs once
// per store handle; a failure lets the next call run it again.
StoreResult<void> ensure_project_type_prompt_schema(const ValidatedStore& store);
// Whether `project_type_prompts` has a column of exactly this name (a missing
// table has none); always asks the catalogue.
StoreResult<bool> has_project_type_prompt_column(const ValidatedStore& store, std::string_view column);
// Whether `project_type_prompts` has `llm_model_ref`; true without a query once
// the step above has completed for this handle.
StoreResult<bool> has_project_type_prompt_model_column(const ValidatedStore& store);
// Whether it has `is_pinned` (taken to come with `pin_tab_label`).
StoreResult<bool> has_pinned_prompt_columns(const ValidatedStore& store);
// Whether it has all of pin_scope, pin_project_id, pinned_by, pinned_at,
// last_run_at and run_count.
StoreResult<bool> has_pin_metadata_columns(const ValidatedStore& store);

// ---- prompt attachments

// Creates `prompt_attachments` and its owner index when missing, then adds the
// later columns and the cloud-document index, passing over their errors.
StoreResult<void> ensure_prompt_attachments_table(const ValidatedStore& store);

// ---- knowledge-folder index

namespace kb::schema {
// Creates kb_files (adding `source` to an older table), kb_chunks, the FTS5
// index kb_chunks_fts with its three triggers, and the vector table
// kb_chunks_vec_<dimension>. The vector table's failure (no vector extension)
// is passed over.
StoreResult<void> ensure_schema(Pool& pool, std::size_t dimension);
}  // namespace kb::schema

}  // namespace parvix::store
