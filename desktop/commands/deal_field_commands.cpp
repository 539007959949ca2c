// The manual deal field commands: a deal that no CRM feeds keeps the amount,
// stage, close date, owner and forecast figures the user types as a "manual"
// deal record beside the CRM records, and the figures that stand for a
// project are read from whichever record is newest.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "parvix/desktop/command.hpp"
#include "parvix/desktop/deal_intel_events.hpp"
#include "parvix/desktop/store_state.hpp"
#include "parvix/store/company_details.hpp"
#include "parvix/store/repo_projects.hpp"
#include "review_row_support.hpp"

namespace parvix::desktop::commands {

namespace {

using review_rows::failed;

using store::DealCrmFields;

constexpr std::string_view kManualSource = "manual";

// One manual record per project, keyed ("manual", "deal", project id). A later
// save replaces every figure and keeps the row's id, `created_at` and the
// columns only a CRM fills.
constexpr std::string_view kUpsertManualDeal =
    "INSERT INTO external_records (source_system, source_object, source_id, display_name, status, stage, amount, "
    "close_date, owner_id, owner_name, associated_company_source_id, associated_company_name, raw_json, "
    "mapped_company_id, mapped_project_id, source_last_modified_at, last_seen_at, created_at, updated_at, "
    "forecast_category, probability, deal_type, next_step) "
    "VALUES ('manual', 'deal', ?1, ?2, ?3, ?4, ?5, ?6, NULL, ?7, NULL, NULL, NULL, NULL, ?8, ?9, ?9, ?9, ?9, "
    "?10, ?11, ?12, ?13) "
    "ON CONFLICT(source_system, source_object, source_id) DO UPDATE SET display_name = excluded.display_name, "
    "status = excluded.status, stage = excluded.stage, amount = excluded.amount, "
    "close_date = excluded.close_date, owner_name = excluded.owner_name, "
    "mapped_project_id = excluded.mapped_project_id, "
    "source_last_modified_at = excluded.source_last_modified_at, last_seen_at = excluded.last_seen_at, "
    "updated_at = excluded.updated_at, forecast_category = excluded.forecast_category, "
    "probability = excluded.probability, deal_type = excluded.deal_type, next_step = excluded.next_step "
    "RETURNING id";

// ASCII lower case with every run of other characters (blanks, "_", "-",
// dashes) as one blank, so "Closed_Won", "closed-won" and "Closed Won" read alike.
std::string stage_words(std::string_view stage) {
  std::string out;
  bool gap = false;
  for (unsigned char c : stage) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) {
      if (gap && !out.empty()) out += ' ';
      gap = false;
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    } else {
      gap = true;
    }
  }
  return out;
}

// A given status wins; otherwise a closed stage is won only when it says won
// and not "not won" or lost ("Closed – not won" is a lost deal).
std::string derive_status(const DealCrmFields& fields) {
  if (fields.status) return *fields.status;
  if (!fields.stage) return "active";
  auto words = stage_words(*fields.stage);
  auto has = [&](std::string_view w) { return words.find(w) != std::string::npos; };
  if (!has("closed")) return "active";
  return has("won") && !has("not won") && !has("lost") ? "closed_won" : "closed_lost";
}

store::StoreResult<std::int64_t> save_manual_deal(const store::ValidatedStore& db, std::int64_t project_id,
                                                  const std::string& project_name, const DealCrmFields& fields) {
  std::optional<double> probability;
  if (fields.probability) probability = std::clamp(*fields.probability, 0.0, 100.0);
  auto now = db.clock().unix_seconds();
  auto conn = PARVIX_TRY(db.acquire());
  return conn->query_one<std::int64_t>(kUpsertManualDeal, std::to_string(project_id), project_name,
                                       derive_status(fields), fields.stage, fields.amount, fields.close_date,
                                       fields.owner_name, project_id, now, fields.forecast_category, probability,
                                       fields.deal_type, fields.next_step);
}

// `source_system` and `source_last_modified_at` of `fields` are not used: the
// record is always "manual" and modified now. A project whose newest deal
// record comes from a CRM is edited in that CRM.
CommandResult<DealCrmFields> set_manual_deal_fields(State<StoreState> state, AppHandle& app, std::int64_t project_id,
                                                    const DealCrmFields& fields) {
  const auto& db = state->store;
  auto project = store::get_project(db, project_id);
  if (!project) return failed("Failed to load project: ", project.error());
  if (!*project) return command_error(fmt::format("Project {} not found", project_id));

  auto current = store::get_deal_crm_fields(db, project_id);
  if (!current) return command_error(current.error().text());
  if (*current && (*current)->source_system && *(*current)->source_system != kManualSource)
    return command_error("This deal is synced from your CRM; edit amount, stage and close date there.");

  if (auto saved = save_manual_deal(db, project_id, (*project)->name, fields); !saved)
    return failed("Failed to save deal fields: ", saved.error());
  deal_intel_ipc::emit_deal_intel_updated(app, project_id);

  auto stored = store::get_deal_crm_fields(db, project_id);
  if (!stored) return command_error(stored.error().text());
  if (!*stored) return command_error("Saved, but the record could not be read back");
  return std::move(**stored);
}

CommandResult<std::optional<DealCrmFields>> get_deal_crm_fields(State<StoreState> state, std::int64_t project_id) {
  auto fields = store::get_deal_crm_fields(state->store, project_id);
  if (!fields) return failed("Failed to load deal fields: ", fields.error());
  return std::move(*fields);
}

}  // namespace

extern const CommandDescriptor cmd_set_manual_deal_fields = command<&set_manual_deal_fields>(
    "set_manual_deal_fields", ExecutionKind::Async, {"state", "app", "project_id", "fields"});
extern const CommandDescriptor cmd_get_deal_crm_fields =
    command<&get_deal_crm_fields>("get_deal_crm_fields", ExecutionKind::Async, {"state", "project_id"});

}  // namespace parvix::desktop::commands
