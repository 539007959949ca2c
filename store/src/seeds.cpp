// Built-in project-type prompts and example actionable prompt rules, the seed
// history that gates them, and the rule and prompt writes they go through.
#include "parvix/store/seeds.hpp"
#include "parvix/store/decisions.hpp"

#include <algorithm>
#include <chrono>
#include <string>

#include <fmt/format.h>

#include "parvix/store/schema_guard.hpp"
#include "parvix/store/validated_store.hpp"
#include "repo_support.hpp"

namespace parvix::store {

namespace json = core::json;

namespace {

template <class T>
std::unexpected<StoreError> fail_with(const StoreResult<T>& r) {
  return std::unexpected(r.error());
}

// ---------------------------------------------------------------------------
// The built-in lists

// One deal brief offered by the chat for every deal.
constexpr std::string_view kProjectTypePromptSeeds =
    R"json([
  {
    "prompt_key": "sales_opportunity_report",
    "project_type": "deal",
    "label": "Deal Intelligence Brief",
    "tags": ["sales", "spicer", "report", "deal-review", "intelligence-brief"],
    "priority": 100,
    "is_enabled": true,
    "is_builtin": true,
    "is_pinned": false,
    "pin_tab_label": "Briefing",
    "prompt_text": ")json"
    R"json(You are an AI Sales Operations Analyst. Analyze all emails, meeting transcripts, and documents associated with this deal/opportunity and produce a **Deal Intelligence Brief**.\n)json"
    R"json(\n)json"
    R"json(Write the brief as well-structured Markdown so that it renders cleanly in a rich-text viewer: use headers, tables, **bold text**, bullet lists and blockquotes.\n)json"
    R"json(\n)json"
    R"json(# DEAL INTELLIGENCE BRIEF\n)json"
    R"json(## [Opportunity Name]\n)json"
    R"json(**Prepared:** {today's date} | **AE:** {name} | **SE:** {name} | **CRO:** {name}\n)json"
    R"json(\n)json"
    R"json(Take the names and roles from the documents. Leave out any role you cannot identify.\n)json"
    R"json(\n)json"
    R"json(### 1. DEAL SNAPSHOT\n)json"
    R"json(Write two or three paragraphs of deal narrative: who the customer is, what they are trying to achieve, how and when the engagement started, where it stands today and what is blocking progress. Anchor the story in specific dates, names and events from the sources.\n)json"
    R"json(\n)json"
    R"json(### 2. PROSPECT PROFILE\n)json"
    R"json(| Field | Details |\n)json"
    R"json(|---|---|\n)json"
    R"json(| Company | |\n)json"
    R"json(| Industry | |\n)json"
    R"json(| Size | |\n)json"
    R"json(| Tech Stack | |\n)json"
    R"json(| Geo Footprint | |\n)json"
    R"json(| Frameworks | |\n)json"
    R"json(\n)json"
    R"json(### 3. VOICE OF THE CUSTOMER\n)json"
    R"json(**This is the most critical section.** Quote the customer directly, three to five quotes, each as a blockquote attributed with the speaker's name and title:\n)json"
    R"json(> \"Exact words of the customer.\" (Name, Title)\n)json"
    R"json(\n)json"
    R"json(### 4. STAKEHOLDER MAP\n)json"
    R"json(| Name | Title | Role in Deal | Key Quotes / Signals |\n)json"
    R"json(|---|---|---|---|\n)json"
    R"json(Role in Deal is one of Champion / Evaluator / Blocker / Decision Maker.\n)json"
    R"json(\n)json"
    R"json(### 5. SOLUTION FIT & FEATURE GAPS\n)json"
    R"json(**What resonated:** a bullet list of the capabilities and outcomes the customer responded to.\n)json"
    R"json(\n)json"
    R"json(**Feature gaps:**\n)json"
    R"json(| Gap | Customer Statement | Our Response |\n)json"
    R"json(|---|---|---|\n)json"
    R"json(\n)json"
    R"json(**Non-feature deal blockers:** pricing, procurement, security or legal review, timing, internal politics and any other obstacle that is not about the product.\n)json"
    R"json(\n)json"
    R"json(### 6. COMPETITIVE LANDSCAPE\n)json"
    R"json(| Competitor | Customer Perception |\n)json"
    R"json(|---|---|\n)json"
    R"json(\n)json"
    R"json(### 7. NEXT STEPS & TIMELINE\n)json"
    R"json(List the action items as a task list with owner and deadline:\n)json"
    R"json(- [ ] Action item (Owner, Deadline)\n)json"
    R"json(\n)json"
    R"json(Then state the decision timeline that the sources imply.\n)json"
    R"json(\n)json"
    R"json(### 8. SPICER ANALYSIS\n)json"
    R"json(| Component | Analysis |\n)json"
    R"json(|---|---|\n)json"
    R"json(| Situation | |\n)json"
    R"json(| Pain | |\n)json"
    R"json(| Impact | |\n)json"
    R"json(| Critical Event | |\n)json"
    R"json(| Evaluation Criteria | |\n)json"
    R"json(| Resources & Decision | |\n)json"
    R"json(\n)json"
    R"json(## Output rules\n)json"
    R"json(- When a section has no supporting information, write: *Information not available in the provided documents.*\n)json"
    R"json(- Use Markdown formatting throughout.\n)json"
    R"json(- Keep an objective, analytical tone.\n)json"
    R"json(- Prefer direct quotes over paraphrase.)json"
    R"json("
  }
]
)json";

// Eight example rules, one per action type, all added disabled. The forward
// example sends to a reserved domain that can never be delivered.
constexpr std::string_view kActionablePromptExamples = R"json([
  {
    "rule_id": "example_create_tag_v1",
    "name": "Example: Tag finance requests",
    "applies_to": "inbox",
    "execution_mode": "manual",
    "gating_policy": "normal",
    "prompt_text": "Match if the email asks the recipient to approve, authorize, or act on a finance workflow: wire transfers, ACH payments, reimbursements, purchase orders, budget approvals, or vendor onboarding with payment details. There must be a direct ask aimed at the recipient; finance news or receipts sent for information do not match.",
    "action_type": "create_tag",
    "action_params": {"tagName": "Finance"},
    "match_threshold": 0.6,
    "max_actions_per_day": 10
  },
  {
    "rule_id": "example_forward_v1",
    "name": "Example: Forward invoices to accounting",
    "applies_to": "inbox",
    "execution_mode": "manual",
    "gating_policy": "normal",
    "prompt_text": "Match if the email IS an invoice or billing document. Positive signals: an invoice number (INV-XXXX or similar), a line like 'Invoice #...', an amount due, payment terms (Net 30, due date), remittance/payment instructions, or an attached invoice file. If these signals are present, the email matches regardless of what the sender asks the recipient to do.",
    "action_type": "forward",
    "action_params": {"to": ["accounting@example.invalid"], "comment": "Auto-forwarded by Parvix invoice rule."},
    "match_threshold": 0.6,
    "max_actions_per_day": 5
  },
  {
    "rule_id": "example_draft_reply_v1",
    "name": "Example: Draft acknowledgment replies",
    "applies_to": "inbox",
    "execution_mode": "manual",
    "gating_policy": "normal",
    "prompt_text": "Match when the email reports a problem, outage, escalation, SLA breach, or complaint and expects the recipient to respond. Positive signals: descriptions of something broken or delayed, urgency or impact on the sender's business, and an explicit or implied request for an answer.",
    "action_type": "draft_reply",
    "action_params": {"reply_text": "Thanks for flagging this. We are reviewing the issue now and will send you an update shortly.", "reply_all": false},
    "match_threshold": 0.6,
    "max_actions_per_day": 10
  },
  {
    "rule_id": "example_delete_v1",
    "name": "Example: Delete obvious spam",
    "applies_to": "inbox",
    "execution_mode": "manual",
    "gating_policy": "strict",
    "prompt_text": "Match if the email is a phishing or credential-theft attempt: warnings about expiring credentials, requests to verify an account, password reset messages from a suspicious sender, spoofed brands or look-alike domains, or shortened and disguised links that ask the recipient to sign in.",
    "action_type": "delete",
    "action_params": {},
    "match_threshold": 0.7,
    "max_actions_per_day": 3
  },
  {
    "rule_id": "example_move_v1",
    "name": "Example: Move newsletters",
    "applies_to": "inbox",
    "execution_mode": "manual",
    "gating_policy": "normal",
    "prompt_text": "Match if the email is a newsletter, marketing blast, digest, or mailing-list roundup. Positive signals: unsubscribe links, bulk-mail formatting, several unrelated articles or offers, and no message written personally to the recipient.",
    "action_type": "move",
    "action_params": {"destination_folder_id": "Inbox/parvix"},
    "match_threshold": 0.6,
    "max_actions_per_day": 20
  },
  {
    "rule_id": "example_archive_v1",
    "name": "Example: Archive completed threads",
    "applies_to": "inbox",
    "execution_mode": "manual",
    "gating_policy": "normal",
    "prompt_text": "Match when the email announces that a matter or project is fully complete and no follow-up is needed, typically as a reply in an existing thread: confirmations such as 'all done', 'closing this out', or 'no further action required'.",
    "action_type": "archive",
    "action_params": {},
    "match_threshold": 0.6,
    "max_actions_per_day": 20
  },
  {
    "rule_id": "example_one_click_meeting_v1",
    "name": "One Click Meeting",
    "applies_to": "inbox",
    "execution_mode": "manual",
    "gating_policy": "normal",
    "prompt_text": "Match when the email thread asks to schedule, reschedule, or confirm a meeting or call. Positive signals: explicit scheduling language ('let's meet', 'book time', 'can we do', 'available at'), references to agenda items, and recipient coordination. Negative signals: FYI updates with no scheduling intent, already-completed meeting debriefs, or generic newsletters.",
    "action_type": "create_meeting",
    "action_params": {
      "subject_prefix": "Meeting: ",
      "duration_minutes": 30,
      "include_thread_context": true,
      "thread_context_limit": 6,
      "attendee_strategy": "all_to_cc",
      "time_fallback": "next_business_day_10_local",
      "is_online_meeting": true
    },
    "match_threshold": 0.65,
    "max_actions_per_day": 10,
    "guardrail_keywords": ["newsletter", "unsubscribe", "fyi only", "no meeting needed"]
  },
  {
    "rule_id": "example_recommend_owner_v1",
    "name": "Recommend Assignee for actionable requests",
    "applies_to": "inbox",
    "execution_mode": "manual",
    "gating_policy": "normal",
    "prompt_text": "Match when the email contains a request, task, or deliverable that needs an internal team member assigned. Positive signals: requests for work, delegation language ('can someone', 'who owns'), hand-offs, and client requests that need internal routing. Negative signals: FYI-only updates, newsletters, automated notifications, and calendar invitations without an action item.",
    "action_type": "recommend_owner",
    "action_params": {
      "search_scope": "project_team_first",
      "resource_type": "best_fit",
      "max_candidates": 3,
      "include_availability": true
    },
    "match_threshold": 0.65,
    "max_actions_per_day": 15,
    "guardrail_keywords": ["unsubscribe", "newsletter", "no-reply", "noreply", "automated message"]
  }
]
)json";

// ---------------------------------------------------------------------------
// Helpers

std::int64_t unix_now(const core::Clock& clock) { return std::max<std::int64_t>(0, clock.unix_seconds()); }

// An enumeration as stored in `prompt_rules`: its word enclosed in double quotes.
template <class E>
std::string stored_enum(E value) {
  return json::dump_compact(json::Ordered(std::string(json::enum_word(value))));
}

// Reads a stored enumeration; the bare word is accepted too.
template <class E>
StoreResult<E> read_stored_enum(const Row& row, std::string_view column) {
  auto text = row.get<std::string>(column);
  if (!text) return fail_with(text);
  std::string word = *text;
  if (auto doc = json::parse(*text); doc && doc->root.is_string()) word = doc->root.get<std::string>();
  auto e = json::enum_from_word<E>(word);
  if (!e) {
    return db_fail(DbErrorKind::Decode,
                   fmt::format("error occurred while decoding column \"{}\": {}", column, e.error().text()));
  }
  return *e;
}

template <class T>
StoreResult<T> read_json_column(const Row& row, std::string_view column) {
  auto text = row.get<std::string>(column);
  if (!text) return fail_with(text);
  auto v = json::from_text<T>(*text);
  if (!v) {
    return db_fail(DbErrorKind::Decode,
                   fmt::format("error occurred while decoding column \"{}\": {}", column, v.error().text()));
  }
  return std::move(*v);
}

// Reads columns into fields; the first failure is kept and stops the rest.
struct FieldReader {
  std::optional<StoreError> error;
  template <class T>
  void operator()(StoreResult<T> value, T& field) {
    if (error) return;
    if (!value) error = std::move(value.error());
    else field = std::move(*value);
  }
};

// Rows map as every reader of `prompt_rules` maps them.
StoreResult<core::PromptRule> prompt_rule_from_row(const Row& row) { return row_to_prompt_rule(row); }

}  // namespace

// ---------------------------------------------------------------------------
// Records

namespace types::chat {

std::string default_pin_scope() { return "global"; }

void ProjectTypePrompt::write_json(json::ObjectWriter& w) const {
  w.field("prompt_key", prompt_key)
      .field("project_type", project_type)
      .field("label", label)
      .field("prompt_text", prompt_text)
      .field("llm_model_ref", llm_model_ref)
      .field("tags", tags)
      .field("priority", priority)
      .field("is_enabled", is_enabled)
      .field("is_builtin", is_builtin)
      .field("is_pinned", is_pinned)
      .field("pin_tab_label", pin_tab_label)
      .field("pin_scope", pin_scope)
      .field("pin_project_id", pin_project_id)
      .field("pinned_by", pinned_by)
      .field("pinned_at", pinned_at)
      .field("last_run_at", last_run_at)
      .field("run_count", run_count)
      .field("created_at", created_at)
      .field("updated_at", updated_at);
}

}  // namespace types::chat

void SeedEntry::read_json(json::ObjectReader& r) {
  r.required("prompt_key", prompt_key)
      .required("project_type", project_type)
      .required("label", label)
      .required("prompt_text", prompt_text)
      .defaulted("tags", tags)
      .optional("priority", priority)
      .defaulted("is_enabled", is_enabled)
      .defaulted("is_builtin", is_builtin)
      .defaulted("is_pinned", is_pinned)
      .optional("pin_tab_label", pin_tab_label)
      .defaulted("pin_scope", pin_scope)
      .optional("pin_project_id", pin_project_id)
      .optional("pinned_by", pinned_by)
      .optional("pinned_at", pinned_at);
}

void PromptRuleExampleTemplate::read_json(json::ObjectReader& r) {
  r.required("rule_id", rule_id)
      .required("name", name)
      .required("applies_to", applies_to)
      .required("execution_mode", execution_mode)
      .required("gating_policy", gating_policy)
      .required("prompt_text", prompt_text)
      .required("action_type", action_type)
      .required("action_params", action_params)
      .required("match_threshold", match_threshold)
      .optional("max_actions_per_day", max_actions_per_day)
      .defaulted("guardrail_keywords", guardrail_keywords);
}

// ---------------------------------------------------------------------------
// Prompt rules

StoreResult<std::optional<core::PromptRule>> get_prompt_rule(const ValidatedStore& store, std::string_view rule_id) {
  auto conn = store.acquire();
  if (!conn) return fail_with(conn);
  auto st = (*conn)->prepare(
      "SELECT rule_id, name, is_enabled, execution_mode, applies_to, gating_policy, llm_model_ref, prompt_text, "
      "action_type, action_params_json, guardrail_keywords_json, match_threshold, max_actions_per_day, created_at, "
      "updated_at FROM prompt_rules WHERE rule_id = ?",
      rule_id);
  if (!st) return fail_with(st);
  auto more = st->step();
  if (!more) return fail_with(more);
  if (!*more) return std::optional<core::PromptRule>();
  auto rule = prompt_rule_from_row(st->row());
  if (!rule) return fail_with(rule);
  return std::optional<core::PromptRule>(std::move(*rule));
}

StoreResult<void> upsert_prompt_rule_at(const ValidatedStore& store, const core::PromptRule& rule, std::int64_t now) {
  auto conn = store.acquire();
  if (!conn) return fail_with(conn);
  auto keywords = json::to_compact(rule.guardrail_keywords);
  if (keywords.empty()) keywords = "[]";
  auto r = (*conn)->execute(
      "INSERT INTO prompt_rules (rule_id, name, is_enabled, execution_mode, applies_to, gating_policy, "
      "llm_model_ref, prompt_text, action_type, action_params_json, guardrail_keywords_json, match_threshold, "
      "max_actions_per_day, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
      "ON CONFLICT(rule_id) DO UPDATE SET name = excluded.name, is_enabled = excluded.is_enabled, "
      "execution_mode = excluded.execution_mode, applies_to = excluded.applies_to, "
      "gating_policy = excluded.gating_policy, llm_model_ref = excluded.llm_model_ref, "
      "prompt_text = excluded.prompt_text, action_type = excluded.action_type, "
      "action_params_json = excluded.action_params_json, guardrail_keywords_json = excluded.guardrail_keywords_json, "
      "match_threshold = excluded.match_threshold, max_actions_per_day = excluded.max_actions_per_day, "
      "updated_at = excluded.updated_at",
      rule.rule_id, rule.name, rule.is_enabled, stored_enum(rule.execution_mode), stored_enum(rule.applies_to),
      stored_enum(rule.gating_policy), rule.llm_model_ref, rule.prompt_text, stored_enum(rule.action_type),
      json::dump_compact(json::to_ordered(rule.action_params)), keywords, rule.match_threshold,
      rule.max_actions_per_day, rule.created_at, now);
  if (!r) return fail_with(r);
  return {};
}

StoreResult<void> upsert_prompt_rule(const ValidatedStore& store, const core::PromptRule& rule) {
  return upsert_prompt_rule_at(store, rule, unix_now(store.clock()));
}

// ---------------------------------------------------------------------------
// Project-type prompts

StoreResult<void> upsert_project_type_prompt_at(const ValidatedStore& store,
                                                const types::chat::ProjectTypePrompt& prompt, std::int64_t now) {
  if (auto r = ensure_project_type_prompt_schema(store); !r) return r;
  auto has_model = has_project_type_prompt_model_column(store);
  if (!has_model) return fail_with(has_model);
  auto has_pinned = has_pinned_prompt_columns(store);
  if (!has_pinned) return fail_with(has_pinned);
  auto has_pin_meta = has_pin_metadata_columns(store);
  if (!has_pin_meta) return fail_with(has_pin_meta);

  std::vector<std::string_view> columns{"prompt_key", "project_type", "label",      "prompt_text",
                                        "tags_json",  "priority",     "is_enabled", "is_builtin"};
  std::vector<SqlValue> values{prompt.prompt_key,
                               prompt.project_type,
                               prompt.label,
                               prompt.prompt_text,
                               json::to_compact(prompt.tags),
                               prompt.priority ? SqlValue(*prompt.priority) : SqlValue(nullptr),
                               SqlValue(std::int64_t{prompt.is_enabled ? 1 : 0}),
                               SqlValue(std::int64_t{prompt.is_builtin ? 1 : 0})};
  auto opt_text = [](const std::optional<std::string>& v) { return v ? SqlValue(*v) : SqlValue(nullptr); };
  auto opt_int = [](const std::optional<std::int64_t>& v) { return v ? SqlValue(*v) : SqlValue(nullptr); };
  if (*has_model) {
    columns.push_back("llm_model_ref");
    values.push_back(opt_text(prompt.llm_model_ref));
  }
  if (*has_pinned) {
    columns.insert(columns.end(), {"is_pinned", "pin_tab_label"});
    values.push_back(SqlValue(std::int64_t{prompt.is_pinned ? 1 : 0}));
    values.push_back(opt_text(prompt.pin_tab_label));
  }
  if (*has_pin_meta) {
    columns.insert(columns.end(),
                   {"pin_scope", "pin_project_id", "pinned_by", "pinned_at", "last_run_at", "run_count"});
    values.push_back(SqlValue(prompt.pin_scope));
    values.push_back(opt_int(prompt.pin_project_id));
    values.push_back(opt_text(prompt.pinned_by));
    values.push_back(opt_int(prompt.pinned_at));
    values.push_back(opt_int(prompt.last_run_at));
    values.push_back(SqlValue(prompt.run_count));
  }
  std::string names;
  std::string marks;
  std::string updates;
  for (auto c : columns) {
    if (!names.empty()) names += ", ";
    names += c;
    if (!marks.empty()) marks += ", ";
    marks += "?";
    if (c == "prompt_key") continue;
    updates += fmt::format("{} = excluded.{}, ", c, c);
  }
  names += ", created_at, updated_at";
  marks += ", ?, ?";
  updates += "updated_at = excluded.updated_at";
  values.push_back(SqlValue(prompt.created_at > 0 ? prompt.created_at : now));
  values.push_back(SqlValue(now));
  auto sql = fmt::format("INSERT INTO project_type_prompts ({}) VALUES ({})\nON CONFLICT(prompt_key) DO UPDATE SET {}",
                         names, marks, updates);

  auto conn = store.acquire();
  if (!conn) return fail_with(conn);
  auto tx = Transaction::begin(**conn);
  if (!tx) return fail_with(tx);
  // The version being replaced is kept in the history first.
  auto history = (*tx)->execute(
      "INSERT INTO project_type_prompt_history (prompt_key, label, prompt_text, project_type, tags_json, priority, "
      "enabled, pin_scope, llm_model_ref, saved_by, saved_at)\n"
      "SELECT prompt_key, label, prompt_text, project_type, tags_json, priority, is_enabled, pin_scope, "
      "llm_model_ref, pinned_by, ? FROM project_type_prompts WHERE prompt_key = ? LIMIT 1",
      now, prompt.prompt_key);
  if (!history) return fail_with(history);

  auto st = (*tx)->prepare(sql);
  if (!st) return fail_with(st);
  for (std::size_t i = 0; i < values.size(); ++i) {
    auto b =
        detail::check_bind(st->handle(), SqlBind<SqlValue>::bind(st->handle(), static_cast<int>(i + 1), values[i]));
    if (!b) return fail_with(b);
  }
  if (auto r = st->run(); !r) return fail_with(r);
  return tx->commit();
}

StoreResult<void> upsert_project_type_prompt(const ValidatedStore& store,
                                             const types::chat::ProjectTypePrompt& prompt) {
  return upsert_project_type_prompt_at(store, prompt, unix_now(store.clock()));
}

// ---------------------------------------------------------------------------
// Seed history

StoreResult<void> ensure_seed_history_table(const ValidatedStore& store) {
  auto conn = store.acquire();
  if (!conn) return fail_with(conn);
  auto r = (*conn)->execute(
      "CREATE TABLE IF NOT EXISTS app_seed_history (\n"
      "    seed_key TEXT PRIMARY KEY,\n"
      "    seeded_at INTEGER NOT NULL\n"
      ")");
  if (!r) return fail_with(r);
  return {};
}

StoreResult<bool> has_seeded(const ValidatedStore& store, std::string_view seed_key) {
  auto conn = store.acquire();
  if (!conn) return fail_with(conn);
  auto r = (*conn)->query_optional<std::string>("SELECT seed_key FROM app_seed_history WHERE seed_key = ? LIMIT 1",
                                                seed_key);
  if (!r) return fail_with(r);
  return r->has_value();
}

StoreResult<void> mark_seeded(const ValidatedStore& store, std::string_view seed_key, std::int64_t seeded_at) {
  auto conn = store.acquire();
  if (!conn) return fail_with(conn);
  auto r = (*conn)->execute("INSERT OR REPLACE INTO app_seed_history (seed_key, seeded_at) VALUES (?, ?)", seed_key,
                            seeded_at);
  if (!r) return fail_with(r);
  return {};
}

// ---------------------------------------------------------------------------
// Seed lists

std::string_view builtin_project_type_prompt_seeds_json() { return kProjectTypePromptSeeds; }
std::string_view builtin_actionable_prompt_examples_json() { return kActionablePromptExamples; }

StoreResult<std::vector<SeedEntry>> parse_project_type_prompt_seeds(std::string_view json_text) {
  auto v = json::from_text<std::vector<SeedEntry>>(json_text);
  if (!v) return store_fail(StoreError::other("Invalid project type prompt seeds config: " + v.error().text()));
  return std::move(*v);
}

StoreResult<std::vector<PromptRuleExampleTemplate>> parse_actionable_prompt_examples(std::string_view json_text) {
  auto v = json::from_text<std::vector<PromptRuleExampleTemplate>>(json_text);
  if (!v) return store_fail(StoreError::other("Invalid actionable prompt examples config: " + v.error().text()));
  return std::move(*v);
}

// ---------------------------------------------------------------------------
// Seed steps

namespace {

StoreResult<void> refresh_example_rule(const ValidatedStore& store, const PromptRuleExampleTemplate& t,
                                       std::int64_t now) {
  auto existing = get_prompt_rule(store, t.rule_id);
  if (!existing) return fail_with(existing);
  core::PromptRule rule;
  if (!*existing) {
    rule.rule_id = t.rule_id;
    rule.name = t.name;
    rule.is_enabled = false;
    rule.execution_mode = t.execution_mode;
    rule.applies_to = t.applies_to;
    rule.gating_policy = t.gating_policy;
    rule.llm_model_ref.reset();
    rule.prompt_text = t.prompt_text;
    rule.action_type = t.action_type;
    rule.action_params = t.action_params;
    rule.guardrail_keywords = t.guardrail_keywords;
    rule.match_threshold = t.match_threshold;
    rule.max_actions_per_day = t.max_actions_per_day;
    rule.created_at = now;
    rule.updated_at = now;
  } else {
    // The user's enabling, name, model, action settings and limit stay.
    rule = std::move(**existing);
    rule.prompt_text = t.prompt_text;
    rule.guardrail_keywords = t.guardrail_keywords;
    rule.match_threshold = t.match_threshold;
  }
  return upsert_prompt_rule_at(store, rule, now);
}

// Refreshes every example rule of the list; the time of the run.
StoreResult<std::int64_t> write_example_rules(const ValidatedStore& store, std::string_view templates_json) {
  auto templates = parse_actionable_prompt_examples(templates_json);
  if (!templates) return fail_with(templates);
  auto now = repo_detail::checked_unix_now(store.clock());
  if (!now) return fail_with(now);
  for (const auto& t : *templates) {
    if (auto r = refresh_example_rule(store, t, *now); !r) return fail_with(r);
  }
  return *now;
}

// Writes every prompt of the list; the time of the run.
StoreResult<std::int64_t> write_project_type_prompts(const ValidatedStore& store, std::string_view seeds_json) {
  auto entries = parse_project_type_prompt_seeds(seeds_json);
  if (!entries) return fail_with(entries);
  auto now = repo_detail::checked_unix_now(store.clock());
  if (!now) return fail_with(now);
  for (const auto& e : *entries) {
    types::chat::ProjectTypePrompt p;
    p.prompt_key = e.prompt_key;
    p.project_type = e.project_type;
    p.label = e.label;
    p.prompt_text = e.prompt_text;
    p.tags = e.tags;
    p.priority = e.priority;
    p.is_enabled = e.is_enabled;
    p.is_builtin = e.is_builtin;
    p.is_pinned = e.is_pinned;
    p.pin_tab_label = e.pin_tab_label;
    p.pin_scope = e.pin_scope;
    p.pin_project_id = e.pin_project_id;
    p.pinned_by = e.pinned_by;
    p.pinned_at = e.pinned_at;
    p.llm_model_ref.reset();
    p.last_run_at.reset();
    p.run_count = 0;
    p.created_at = *now;
    p.updated_at = *now;
    if (auto r = upsert_project_type_prompt_at(store, p, *now); !r) return fail_with(r);
  }
  return *now;
}

}  // namespace

StoreResult<void> seed_actionable_prompt_examples_from(const ValidatedStore& store, std::string_view templates_json) {
  if (auto r = ensure_seed_history_table(store); !r) return r;
  auto seeded = has_seeded(store, kActionablePromptExamplesSeedKey);
  if (!seeded) return fail_with(seeded);
  if (*seeded) return {};
  auto now = write_example_rules(store, templates_json);
  if (!now) return fail_with(now);
  return mark_seeded(store, kActionablePromptExamplesSeedKey, *now);
}

StoreResult<void> seed_actionable_prompt_examples(const ValidatedStore& store) {
  return seed_actionable_prompt_examples_from(store, kActionablePromptExamples);
}

StoreResult<void> reseed_actionable_prompt_examples(const ValidatedStore& store) {
  auto r = write_example_rules(store, kActionablePromptExamples);
  if (!r) return fail_with(r);
  return {};
}

StoreResult<void> seed_project_type_prompts_from(const ValidatedStore& store, std::string_view seeds_json) {
  if (auto r = ensure_seed_history_table(store); !r) return r;
  auto seeded = has_seeded(store, kProjectTypePromptSeedsKey);
  if (!seeded) return fail_with(seeded);
  if (*seeded) return {};
  auto now = write_project_type_prompts(store, seeds_json);
  if (!now) return fail_with(now);
  return mark_seeded(store, kProjectTypePromptSeedsKey, *now);
}

StoreResult<void> seed_project_type_prompts(const ValidatedStore& store) {
  return seed_project_type_prompts_from(store, kProjectTypePromptSeeds);
}

StoreResult<void> reseed_project_type_prompts(const ValidatedStore& store) {
  auto r = write_project_type_prompts(store, kProjectTypePromptSeeds);
  if (!r) return fail_with(r);
  return {};
}

}  // namespace parvix::store
