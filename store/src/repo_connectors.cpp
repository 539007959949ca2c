// Connector configurations, sync state, sync runs and connector counts.
#include "parvix/store/repo_connectors.hpp"

#include <algorithm>
#include <limits>

#include <spdlog/spdlog.h>

#include "repo_support.hpp"

namespace parvix::store {

using repo_detail::read_named;

// ---------------------------------------------------------------------------
// Records

void ConnectorConfig::read_json(core::json::ObjectReader& r) {
  r.required("connector_id", connector_id)
      .required("is_enabled", is_enabled)
      .required("auth_kind", auth_kind)
      .optional("config_json", config_json)
      .optional("schedule_json", schedule_json)
      .required("created_at", created_at)
      .required("updated_at", updated_at);
}

void ConnectorConfig::write_json(core::json::ObjectWriter& w) const {
  w.field("connector_id", connector_id)
      .field("is_enabled", is_enabled)
      .field("auth_kind", auth_kind)
      .field("config_json", config_json)
      .field("schedule_json", schedule_json)
      .field("created_at", created_at)
      .field("updated_at", updated_at);
}

void SyncSchedule::read_json(core::json::ObjectReader& r) {
  std::optional<std::uint32_t> minutes;
  std::optional<std::uint32_t> hours;
  r.defaulted("enabled", enabled).optional("frequency_minutes", minutes).optional("frequency_hours", hours);
  if (minutes) {
    frequency_minutes = *minutes;
  } else if (hours) {
    auto product = static_cast<std::uint64_t>(*hours) * 60u;
    frequency_minutes =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(product, std::numeric_limits<std::uint32_t>::max()));
  } else {
    frequency_minutes = 360;
  }
}

void SyncSchedule::write_json(core::json::ObjectWriter& w) const {
  w.field("enabled", enabled).field("frequency_minutes", frequency_minutes);
}

core::CoreResult<SyncSchedule> read_sync_schedule(std::string_view text) {
  return core::json::from_text<SyncSchedule>(text);
}

void ConnectorImportCounts::read_json(core::json::ObjectReader& r) {
  r.required("deals", deals)
      .required("companies", companies)
      .required("contacts", contacts)
      .required("projects_mapped", projects_mapped)
      .required("emails", emails);
}

void ConnectorImportCounts::write_json(core::json::ObjectWriter& w) const {
  w.field("deals", deals)
      .field("companies", companies)
      .field("contacts", contacts)
      .field("projects_mapped", projects_mapped)
      .field("emails", emails);
}

void SalesforceDiagnostics::read_json(core::json::ObjectReader& r) {
  r.required("opportunities_synced", opportunities_synced)
      .required("opportunities_mapped", opportunities_mapped)
      .required("accounts_synced", accounts_synced)
      .required("accounts_mapped", accounts_mapped)
      .required("emails_total", emails_total)
      .required("emails_tagged", emails_tagged)
      .required("emails_untagged", emails_untagged)
      .required("opp_emails", opp_emails)
      .required("account_emails", account_emails);
}

void SalesforceDiagnostics::write_json(core::json::ObjectWriter& w) const {
  w.field("opportunities_synced", opportunities_synced)
      .field("opportunities_mapped", opportunities_mapped)
      .field("accounts_synced", accounts_synced)
      .field("accounts_mapped", accounts_mapped)
      .field("emails_total", emails_total)
      .field("emails_tagged", emails_tagged)
      .field("emails_untagged", emails_untagged)
      .field("opp_emails", opp_emails)
      .field("account_emails", account_emails);
}

// ---------------------------------------------------------------------------
// Row decoders

namespace {

constexpr std::string_view kConfigColumns =
    "connector_id, is_enabled, auth_kind, config_json, schedule_json, created_at, updated_at";

StoreResult<ConnectorConfig> row_to_connector_config(const Row& row) {
  ConnectorConfig c;
  std::optional<StoreError> e;
  (void)(read_named(row, "connector_id", c.connector_id, e) && read_named(row, "is_enabled", c.is_enabled, e) &&
         read_named(row, "config_json", c.config_json, e) && read_named(row, "schedule_json", c.schedule_json, e) &&
         read_named(row, "created_at", c.created_at, e) && read_named(row, "updated_at", c.updated_at, e));
  if (e) return std::unexpected(std::move(*e));
  // Any stored word other than "oauth" (in any case) is an API key.
  c.auth_kind = auth_kind_from_column(row.get_or<std::string>("auth_kind", ""));
  return c;
}

StoreResult<ConnectorSyncState> row_to_sync_state(const Row& row) {
  ConnectorSyncState s;
  std::optional<StoreError> e;
  (void)(read_named(row, "connector_id", s.connector_id, e) &&
         read_named(row, "last_full_sync_at", s.last_full_sync_at, e) &&
         read_named(row, "last_delta_sync_at", s.last_delta_sync_at, e) &&
         read_named(row, "cursor_json", s.cursor_json, e) && read_named(row, "last_error", s.last_error, e) &&
         read_named(row, "last_error_at", s.last_error_at, e) &&
         read_named(row, "last_success_at", s.last_success_at, e));
  if (e) return std::unexpected(std::move(*e));
  return s;
}

StoreResult<SyncRun> row_to_sync_run(const Row& row) {
  SyncRun s;
  std::optional<StoreError> e;
  (void)(read_named(row, "id", s.id, e) && read_named(row, "connector_id", s.connector_id, e) &&
         read_named(row, "trigger_source", s.trigger_source, e) && read_named(row, "status", s.status, e) &&
         read_named(row, "started_at", s.started_at, e) && read_named(row, "completed_at", s.completed_at, e) &&
         read_named(row, "duration_ms", s.duration_ms, e) &&
         read_named(row, "records_imported", s.records_imported, e) &&
         read_named(row, "records_processed", s.records_processed, e) &&
         read_named(row, "records_skipped", s.records_skipped, e) &&
         read_named(row, "records_failed", s.records_failed, e) &&
         read_named(row, "outbound_created", s.outbound_created, e) &&
         read_named(row, "outbound_updated", s.outbound_updated, e) &&
         read_named(row, "outbound_failed", s.outbound_failed, e) && read_named(row, "is_delta", s.is_delta, e) &&
         read_named(row, "warnings_json", s.warnings_json, e) &&
         read_named(row, "error_message", s.error_message, e) &&
         read_named(row, "pass_breakdown_json", s.pass_breakdown_json, e));
  if (e) return std::unexpected(std::move(*e));
  return s;
}

// One COUNT(*) statement.
template <class... A>
StoreResult<std::int64_t> count_of(const ValidatedStore& store, std::string_view sql, const A&... args) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  return (*conn)->query_one<std::int64_t>(sql, args...);
}

}  // namespace

// ---------------------------------------------------------------------------
// Configurations

StoreResult<std::optional<ConnectorConfig>> get_connector_config(const ValidatedStore& store,
                                                                 std::string_view connector_id) {
  static const std::string sql =
      "SELECT " + std::string(kConfigColumns) + " FROM connector_configs WHERE connector_id = ?";
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto st = (*conn)->prepare(sql, connector_id);
  if (!st) return std::unexpected(st.error());
  auto more = st->step();
  if (!more) return std::unexpected(more.error());
  if (!*more) return std::optional<ConnectorConfig>();
  auto c = row_to_connector_config(st->row());
  if (!c) return std::unexpected(c.error());
  return std::optional<ConnectorConfig>(std::move(*c));
}

StoreResult<std::vector<ConnectorConfig>> list_connector_configs(const ValidatedStore& store) {
  static const std::string sql =
      "SELECT " + std::string(kConfigColumns) + " FROM connector_configs ORDER BY connector_id ASC";
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto st = (*conn)->prepare(sql);
  if (!st) return std::unexpected(st.error());
  std::vector<ConnectorConfig> out;
  auto r = st->for_each([&](const Row& row) {
    auto c = row_to_connector_config(row);
    if (c) {
      out.push_back(std::move(*c));
      return;
    }
    spdlog::warn("connectors: skipped a connector configuration that cannot be read connector_id={} error={}",
                 row.get_or<std::string>("connector_id", "?"), c.error().text());
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

StoreResult<void> save_connector_config(const ValidatedStore& store, const ConnectorConfig& c) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto r = (*conn)->execute(
      "INSERT INTO connector_configs "
      "(connector_id, is_enabled, auth_kind, config_json, schedule_json, created_at, updated_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(connector_id) DO UPDATE SET is_enabled = excluded.is_enabled, auth_kind = excluded.auth_kind, "
      "config_json = excluded.config_json, schedule_json = excluded.schedule_json, updated_at = excluded.updated_at",
      c.connector_id, c.is_enabled, auth_kind_name(c.auth_kind), c.config_json, c.schedule_json, c.created_at,
      c.updated_at);
  if (!r) return std::unexpected(r.error());
  return {};
}

StoreResult<void> delete_connector_config(const ValidatedStore& store, std::string_view connector_id) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto r = (*conn)->execute("DELETE FROM connector_configs WHERE connector_id = ?", connector_id);
  if (!r) return std::unexpected(r.error());
  return {};
}

// ---------------------------------------------------------------------------
// Sync state

StoreResult<std::optional<ConnectorSyncState>> get_connector_sync_state(const ValidatedStore& store,
                                                                        std::string_view connector_id) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto st = (*conn)->prepare(
      "SELECT connector_id, last_full_sync_at, last_delta_sync_at, cursor_json, last_error, last_error_at, "
      "last_success_at FROM connector_sync_state WHERE connector_id = ?",
      connector_id);
  if (!st) return std::unexpected(st.error());
  auto more = st->step();
  if (!more) return std::unexpected(more.error());
  if (!*more) return std::optional<ConnectorSyncState>();
  auto s = row_to_sync_state(st->row());
  if (!s) return std::unexpected(s.error());
  return std::optional<ConnectorSyncState>(std::move(*s));
}

StoreResult<void> save_connector_sync_state(const ValidatedStore& store, const ConnectorSyncState& s) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto r = (*conn)->execute(
      "INSERT INTO connector_sync_state (connector_id, last_full_sync_at, last_delta_sync_at, cursor_json, "
      "last_error, last_error_at, last_success_at) VALUES (?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(connector_id) DO UPDATE SET last_full_sync_at = excluded.last_full_sync_at, "
      "last_delta_sync_at = excluded.last_delta_sync_at, cursor_json = excluded.cursor_json, "
      "last_error = excluded.last_error, last_error_at = excluded.last_error_at, "
      "last_success_at = excluded.last_success_at",
      s.connector_id, s.last_full_sync_at, s.last_delta_sync_at, s.cursor_json, s.last_error, s.last_error_at,
      s.last_success_at);
  if (!r) return std::unexpected(r.error());
  return {};
}

// ---------------------------------------------------------------------------
// Sync runs

StoreResult<std::int64_t> start_sync_run(const ValidatedStore& store, std::string_view connector_id,
                                         std::string_view trigger_source) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  return (*conn)->query_one<std::int64_t>(
      "INSERT INTO sync_runs (connector_id, trigger_source, status, started_at) VALUES (?, ?, 'running', ?) "
      "RETURNING id",
      connector_id, trigger_source, repo_detail::unix_now(store));
}

StoreResult<void> finish_sync_run(const ValidatedStore& store, std::int64_t run_id, const SyncRunFinish& f) {
  auto now = repo_detail::unix_now(store);
  std::optional<std::string> warnings;
  if (!f.warnings.empty()) warnings = core::json::to_compact(f.warnings);
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto r = (*conn)->execute(
      "UPDATE sync_runs SET status = ?1, completed_at = ?2, duration_ms = (?2 - started_at) * 1000, "
      "records_imported = ?3, records_processed = ?4, records_skipped = ?5, records_failed = ?6, "
      "outbound_created = ?7, outbound_updated = ?8, outbound_failed = ?9, is_delta = ?10, warnings_json = ?11, "
      "error_message = ?12, pass_breakdown_json = ?13 WHERE id = ?14",
      f.status, now, f.records_imported, f.records_processed, f.records_skipped, f.records_failed,
      f.outbound_created, f.outbound_updated, f.outbound_failed, f.is_delta, warnings, f.error_message,
      f.pass_breakdown_json, run_id);
  if (!r) return std::unexpected(r.error());
  return {};
}

StoreResult<std::vector<SyncRun>> list_sync_runs(const ValidatedStore& store, std::string_view connector_id,
                                                 std::int64_t limit, std::int64_t offset) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto st = (*conn)->prepare(
      "SELECT id, connector_id, trigger_source, status, started_at, completed_at, duration_ms, records_imported, "
      "records_processed, records_skipped, records_failed, outbound_created, outbound_updated, outbound_failed, "
      "is_delta, warnings_json, error_message, pass_breakdown_json FROM sync_runs WHERE connector_id = ? "
      "ORDER BY started_at DESC, id DESC LIMIT ? OFFSET ?",
      connector_id, limit, offset);
  if (!st) return std::unexpected(st.error());
  std::vector<SyncRun> out;
  auto r = st->for_each([&](const Row& row) -> StoreResult<void> {
    auto run = row_to_sync_run(row);
    if (!run) return std::unexpected(run.error());
    out.push_back(std::move(*run));
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

// ---------------------------------------------------------------------------
// Counts

StoreResult<std::int64_t> count_external_records(const ValidatedStore& store, std::string_view source_system,
                                                  const std::optional<std::string>& source_object) {
  if (source_object)
    return count_of(store, "SELECT COUNT(*) FROM external_records WHERE source_system = ? AND source_object = ?",
                    source_system, *source_object);
  return count_of(store, "SELECT COUNT(*) FROM external_records WHERE source_system = ?", source_system);
}

ConnectorImportCounts get_connector_import_counts(const ValidatedStore& store, std::string_view connector_id) {
  auto objects = [&](std::initializer_list<const char*> kinds) {
    std::int64_t total = 0;
    for (const char* kind : kinds) total += count_external_records(store, connector_id, std::string(kind)).value_or(0);
    return total;
  };
  ConnectorImportCounts c;
  c.deals = objects({"deal", "opportunity", "matter"});
  c.companies = objects({"account", "company", "client"});
  c.contacts = objects({"contact"});
  c.projects_mapped =
      count_of(store, "SELECT COUNT(*) FROM external_records WHERE source_system = ? AND mapped_project_id IS NOT NULL",
               connector_id)
          .value_or(0);
  c.emails = count_of(store, "SELECT COUNT(*) FROM emails WHERE source_kind = ?", connector_id).value_or(0);
  return c;
}

StoreResult<SalesforceDiagnostics> crm_diagnostics(const ValidatedStore& store, std::string_view source_system,
                                                   std::string_view deal_object, std::string_view company_object) {
  SalesforceDiagnostics d;
  struct Step {
    std::int64_t* out;
    std::string_view sql;
    std::optional<std::string_view> object;  // none: the statement binds the source system only
  };
  const Step steps[] = {
      {&d.opportunities_synced,
       "SELECT COUNT(*) FROM external_records WHERE source_system = ?1 AND source_object = ?2", deal_object},
      {&d.opportunities_mapped,
       "SELECT COUNT(*) FROM external_records WHERE source_system = ?1 AND source_object = ?2 "
       "AND mapped_project_id IS NOT NULL",
       deal_object},
      {&d.accounts_synced, "SELECT COUNT(*) FROM external_records WHERE source_system = ?1 AND source_object = ?2",
       company_object},
      {&d.accounts_mapped,
       "SELECT COUNT(*) FROM external_records WHERE source_system = ?1 AND source_object = ?2 "
       "AND mapped_company_id IS NOT NULL",
       company_object},
      {&d.emails_total, "SELECT COUNT(*) FROM emails WHERE source_kind = ?1", std::nullopt},
      {&d.emails_tagged,
       "SELECT COUNT(DISTINCT e.id) FROM emails e JOIN email_project_tags t ON t.email_id = e.id "
       "WHERE e.source_kind = ?1",
       std::nullopt},
      {&d.opp_emails,
       "SELECT COUNT(*) FROM emails WHERE source_kind = ?1 AND (source IS NULL OR source NOT LIKE 'account:%')",
       std::nullopt},
      {&d.account_emails, "SELECT COUNT(*) FROM emails WHERE source_kind = ?1 AND source LIKE 'account:%'",
       std::nullopt},
  };
  for (const auto& step : steps) {
    auto n = step.object ? count_of(store, step.sql, source_system, *step.object)
                         : count_of(store, step.sql, source_system);
    if (!n) return std::unexpected(n.error());
    *step.out = *n;
  }
  d.emails_untagged = d.emails_total - d.emails_tagged;
  return d;
}

}  // namespace parvix::store
