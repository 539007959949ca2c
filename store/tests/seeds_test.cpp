#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "parvix/core/json.hpp"
#include "parvix/store/migrations.hpp"
#include "parvix/store/schema_guard.hpp"
#include "parvix/store/seeds.hpp"
#include "parvix/store/validated_store.hpp"
#include "parvix/testing/fake_clock.hpp"
#include "parvix/testing/temp_dir.hpp"

namespace parvix::store {
namespace {

namespace json = core::json;
using parvix::testing::FakeClock;
using parvix::testing::TempDir;

template <class T>
T must(StoreResult<T> r) {
  if (!r) throw std::runtime_error(r.error().text());
  return std::move(*r);
}
void must(StoreResult<void> r) {
  if (!r) throw std::runtime_error(r.error().text());
}

constexpr std::int64_t kT0 = 1'780'000'000;

std::vector<std::string> strings(Connection& conn, std::string_view sql) {
  std::vector<std::string> out;
  auto st = must(conn.prepare(sql));
  must(st.for_each([&](const Row& r) { out.push_back(must(r.get<std::string>(0))); }));
  return out;
}

std::int64_t count(Connection& conn, std::string_view sql) { return must(conn.query_one<std::int64_t>(sql)); }

// A database file with a fake clock; `migrate` or the migrations alone.
struct SeedDb {
  TempDir dir;
  FakeClock clock{kT0};
  ValidatedStore store = must(ValidatedStore::connect(dir / "parvix.db")).with_clock(clock);

  PooledConnection conn() { return must(store.acquire()); }
  void migrations_only() {
    auto c = conn();
    must(apply_embedded_migrations(*c));
  }
};

const std::vector<std::string> kExampleRuleIds{
    "example_archive_v1", "example_create_tag_v1", "example_delete_v1", "example_draft_reply_v1",
    "example_forward_v1", "example_move_v1",       "example_one_click_meeting_v1", "example_recommend_owner_v1"};

TEST(Seeds, RuleParametersKeepTheirKeyOrderThroughTheStore) {
  SeedDb db;
  must(db.store.migrate());
  auto stored = [&] {
    return must(db.conn()->query_one<std::string>(
        "SELECT action_params_json FROM prompt_rules WHERE rule_id = 'example_forward_v1'"));
  };
  EXPECT_TRUE(stored().starts_with(R"({"to":)")) << stored();
  auto rule = must(get_prompt_rule(db.store, "example_forward_v1"));
  ASSERT_TRUE(rule);
  rule->action_params = json::Value::parse(R"({"to":"a@b","comment":"x"})");
  must(upsert_prompt_rule(db.store, *rule));
  EXPECT_EQ(stored(), R"({"to":"a@b","comment":"x"})");
  // Read and written back unchanged.
  auto again = must(get_prompt_rule(db.store, "example_forward_v1"));
  ASSERT_TRUE(again);
  must(upsert_prompt_rule(db.store, *again));
  EXPECT_EQ(stored(), R"({"to":"a@b","comment":"x"})");
}

TEST(Seeds, NewDatabaseHasEverySeededRow) {
  SeedDb db;
  must(db.store.migrate());
  auto c = db.conn();

  // Rows written by seed migrations.
  EXPECT_EQ(count(*c, "SELECT COUNT(*) FROM signal_lists"), 5);
  EXPECT_EQ(count(*c, "SELECT COUNT(*) FROM signal_rules"), 16);
  EXPECT_EQ(strings(*c, "SELECT name || ':' || seq FROM retag_counters ORDER BY name"),
            (std::vector<std::string>{"companies:0", "deals:0", "gong_calls:0"}));
  EXPECT_EQ(count(*c, "SELECT COUNT(*) FROM connector_configs WHERE connector_id = 'gong' AND is_enabled = 0"), 1);

  // The example rules: all disabled, stamped with the time of their step.
  EXPECT_EQ(strings(*c, "SELECT rule_id FROM prompt_rules ORDER BY rule_id"), kExampleRuleIds);
  EXPECT_EQ(count(*c, fmt::format("SELECT COUNT(*) FROM prompt_rules WHERE is_enabled = 0 AND created_at = {0} "
                                  "AND updated_at = {0} AND llm_model_ref IS NULL",
                                  kT0)),
            8);
  auto forward = must(get_prompt_rule(db.store, "example_forward_v1"));
  ASSERT_TRUE(forward);
  EXPECT_EQ(forward->name, "Example: Forward invoices to accounting");
  EXPECT_EQ(forward->action_type, core::PromptActionType::Forward);
  EXPECT_EQ(forward->gating_policy, core::GatingPolicy::Normal);
  EXPECT_EQ(forward->max_actions_per_day, 5);
  EXPECT_EQ(forward->match_threshold, 0.6);
  ASSERT_TRUE(forward->action_params["to"].is_array());
  auto to = forward->action_params["to"][0].get<std::string>();
  EXPECT_TRUE(to.ends_with(".invalid")) << to;
  EXPECT_EQ(forward->action_params["comment"], "Auto-forwarded by Parvix invoice rule.");
  // Enumerations are stored in their JSON form.
  EXPECT_EQ(must(c->query_one<std::string>(
                "SELECT action_type || applies_to || execution_mode || gating_policy FROM prompt_rules "
                "WHERE rule_id = 'example_delete_v1'")),
            R"("delete""inbox""manual""strict")");
  auto meeting = must(get_prompt_rule(db.store, "example_one_click_meeting_v1"));
  ASSERT_TRUE(meeting);
  EXPECT_EQ(meeting->guardrail_keywords,
            (std::vector<std::string>{"newsletter", "unsubscribe", "fyi only", "no meeting needed"}));
  EXPECT_EQ(meeting->match_threshold, 0.65);
  EXPECT_EQ(meeting->action_params["thread_context_limit"], 6);
  EXPECT_EQ(must(c->query_one<std::string>(
                "SELECT guardrail_keywords_json FROM prompt_rules WHERE rule_id = 'example_archive_v1'")),
            "[]");

  // The built-in deal brief.
  EXPECT_EQ(strings(*c,
                    "SELECT prompt_key || '|' || project_type || '|' || label || '|' || is_enabled || is_builtin || "
                    "is_pinned || '|' || pin_tab_label || '|' || pin_scope || '|' || run_count || '|' || "
                    "COALESCE(llm_model_ref, 'none') || '|' || priority || '|' || tags_json || '|' || created_at || "
                    "'|' || updated_at FROM project_type_prompts"),
            (std::vector<std::string>{fmt::format(
                "sales_opportunity_report|deal|Deal Intelligence Brief|110|Briefing|global|0|none|100|"
                R"(["sales","spicer","report","deal-review","intelligence-brief"]|{0}|{0})",
                kT0)}));
  auto text = must(c->query_one<std::string>("SELECT prompt_text FROM project_type_prompts"));
  EXPECT_TRUE(text.starts_with("You are an AI Sales Operations Analyst. Analyze all emails, meeting transcripts, "
                               "and documents associated with this deal/opportunity and produce a **Deal "
                               "Intelligence Brief**."));
  for (auto section : {"1. DEAL SNAPSHOT", "2. PROSPECT PROFILE", "3. VOICE OF THE CUSTOMER", "4. STAKEHOLDER MAP",
                       "5. SOLUTION FIT & FEATURE GAPS", "6. COMPETITIVE LANDSCAPE", "7. NEXT STEPS & TIMELINE",
                       "8. SPICER ANALYSIS",
                       "**Prepared:** {today's date} | **AE:** {name} | **SE:** {name} | **CRO:** {name}",
                       "Information not available in the provided documents."})
    EXPECT_NE(text.find(section), std::string::npos) << section;
  EXPECT_EQ(count(*c, "SELECT COUNT(*) FROM project_type_prompt_history"), 0);

  EXPECT_EQ(strings(*c, "SELECT seed_key || '|' || seeded_at FROM app_seed_history ORDER BY seed_key"),
            (std::vector<std::string>{fmt::format("actionable_prompt_examples_v8|{}", kT0),
                                      fmt::format("email_recipients_backfill_v1|{}", kT0),
                                      fmt::format("project_type_prompt_seeds_v3|{}", kT0)}));
}

TEST(Seeds, GatedStepsWriteNothingOnceRecorded) {
  SeedDb db;
  must(db.store.migrate());
  must(db.conn()->execute("DELETE FROM prompt_rules WHERE rule_id = 'example_move_v1'"));
  db.clock.set_unix_seconds(kT0 + 500);
  must(db.store.migrate());
  auto c = db.conn();
  EXPECT_EQ(count(*c, "SELECT COUNT(*) FROM prompt_rules"), 7);
  EXPECT_EQ(count(*c, fmt::format("SELECT COUNT(*) FROM prompt_rules WHERE updated_at <> {}", kT0)), 0);
  EXPECT_EQ(count(*c, fmt::format("SELECT COUNT(*) FROM project_type_prompts WHERE updated_at <> {}", kT0)), 0);
  EXPECT_EQ(count(*c, "SELECT COUNT(*) FROM project_type_prompt_history"), 0);

  // Removing a key by hand makes the next run repeat that step.
  must(c->execute("DELETE FROM app_seed_history WHERE seed_key = 'actionable_prompt_examples_v8'"));
  must(db.store.migrate());
  EXPECT_EQ(count(*c, "SELECT COUNT(*) FROM prompt_rules"), 8);
  EXPECT_EQ(must(c->query_one<std::int64_t>(
                "SELECT seeded_at FROM app_seed_history WHERE seed_key = 'actionable_prompt_examples_v8'")),
            kT0 + 500);
}

TEST(Seeds, ReseedRefreshesExampleRulesButKeepsTheUsersChoices) {
  SeedDb db;
  must(db.store.migrate());
  auto move = must(get_prompt_rule(db.store, "example_move_v1"));
  ASSERT_TRUE(move);
  move->is_enabled = true;
  move->name = "My newsletters";
  move->match_threshold = 0.9;
  move->prompt_text = "my own text";
  move->guardrail_keywords = {"mine"};
  move->llm_model_ref = "local:small";
  move->max_actions_per_day = 99;
  move->action_params = json::Value::parse(R"({"destination_folder_id":"Inbox/news"})");
  must(upsert_prompt_rule(db.store, *move));
  must(db.conn()->execute("DELETE FROM prompt_rules WHERE rule_id = 'example_delete_v1'"));

  db.clock.set_unix_seconds(kT0 + 100);
  must(reseed_actionable_prompt_examples(db.store));

  auto after = must(get_prompt_rule(db.store, "example_move_v1"));
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->is_enabled);
  EXPECT_EQ(after->name, "My newsletters");
  EXPECT_EQ(after->match_threshold, 0.6);
  EXPECT_TRUE(after->prompt_text.starts_with("Match if the email is a newsletter")) << after->prompt_text;
  EXPECT_TRUE(after->guardrail_keywords.empty());
  EXPECT_EQ(after->llm_model_ref, "local:small");
  EXPECT_EQ(after->max_actions_per_day, 99);
  EXPECT_EQ(after->action_params["destination_folder_id"], "Inbox/news");
  EXPECT_EQ(after->created_at, kT0);
  EXPECT_EQ(after->updated_at, kT0 + 100);

  auto deleted = must(get_prompt_rule(db.store, "example_delete_v1"));
  ASSERT_TRUE(deleted);
  EXPECT_FALSE(deleted->is_enabled);
  EXPECT_EQ(deleted->created_at, kT0 + 100);
  // The reseed leaves the gate alone.
  EXPECT_EQ(must(db.conn()->query_one<std::int64_t>("SELECT seeded_at FROM app_seed_history WHERE seed_key = ?",
                                                    kActionablePromptExamplesSeedKey)),
            kT0);
}

TEST(Seeds, ReseedResetsTheBuiltInPromptAndKeepsItsHistory) {
  SeedDb db;
  must(db.store.migrate());
  must(db.conn()->execute(
      "UPDATE project_type_prompts SET is_pinned = 1, pin_scope = 'deal', pin_project_id = 4, pinned_by = 'ann', "
      "pinned_at = 5, llm_model_ref = 'cloud:big', run_count = 7, last_run_at = 6, label = 'Mine' "
      "WHERE prompt_key = 'sales_opportunity_report'"));
  db.clock.set_unix_seconds(kT0 + 60);
  must(reseed_project_type_prompts(db.store));
  auto c = db.conn();
  EXPECT_EQ(must(c->query_one<std::string>(
                "SELECT label || '|' || is_pinned || '|' || pin_scope || '|' || COALESCE(pin_project_id, 'null') || "
                "'|' || COALESCE(pinned_by, 'null') || '|' || COALESCE(llm_model_ref, 'null') || '|' || run_count || "
                "'|' || COALESCE(last_run_at, 'null') || '|' || created_at || '|' || updated_at "
                "FROM project_type_prompts WHERE prompt_key = 'sales_opportunity_report'")),
            fmt::format("Deal Intelligence Brief|0|global|null|null|null|0|null|{}|{}", kT0, kT0 + 60));
  EXPECT_EQ(strings(*c,
                    "SELECT prompt_key || '|' || label || '|' || enabled || '|' || pin_scope || '|' || llm_model_ref "
                    "|| '|' || saved_by || '|' || saved_at FROM project_type_prompt_history"),
            (std::vector<std::string>{
                fmt::format("sales_opportunity_report|Mine|1|deal|cloud:big|ann|{}", kT0 + 60)}));
}

TEST(Seeds, SeedListDefaultsAndErrors) {
  auto entries = must(parse_project_type_prompt_seeds(
      R"([{"prompt_key":"k","project_type":"deal","label":"K","prompt_text":"t","extra":1}])"));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].pin_scope, "global");
  EXPECT_TRUE(entries[0].is_enabled);
  EXPECT_FALSE(entries[0].is_builtin);
  EXPECT_TRUE(entries[0].tags.empty());
  EXPECT_EQ(entries[0].priority, std::nullopt);

  struct Bad {
    std::string text;
    std::string fragment;
  };
  for (const auto& b : std::vector<Bad>{
           {R"([{"prompt_key":"k","project_type":"deal","label":"K"}])", "prompt_text"},
           {R"([{"prompt_key":"k","prompt_key":"j","project_type":"deal","label":"K","prompt_text":"t"}])",
            "duplicate field `prompt_key`"},
           {R"({"prompt_key":"k"})", ""},
       }) {
    auto r = parse_project_type_prompt_seeds(b.text);
    ASSERT_FALSE(r) << b.text;
    EXPECT_EQ(r.error().kind, StoreErrorKind::Other);
    EXPECT_TRUE(r.error().text().starts_with("Invalid project type prompt seeds config: ")) << r.error().text();
    EXPECT_NE(r.error().text().find(b.fragment), std::string::npos) << r.error().text();
  }

  auto templates = must(parse_actionable_prompt_examples(
      R"([{"rule_id":"r","name":"R","applies_to":"inbox","execution_mode":"manual","gating_policy":"broad",)"
      R"("prompt_text":"p","action_type":"archive","action_params":{},"match_threshold":0.5}])"));
  ASSERT_EQ(templates.size(), 1u);
  EXPECT_TRUE(templates[0].guardrail_keywords.empty());
  EXPECT_EQ(templates[0].max_actions_per_day, std::nullopt);
  auto bad = parse_actionable_prompt_examples(
      R"([{"rule_id":"r","name":"R","applies_to":"inbox","execution_mode":"manual","gating_policy":"broad",)"
      R"("prompt_text":"p","action_type":"explode","action_params":{},"match_threshold":0.5}])");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().text().starts_with("Invalid actionable prompt examples config: unknown variant `explode`"))
      << bad.error().text();

  // The built-in lists read.
  EXPECT_EQ(must(parse_project_type_prompt_seeds(builtin_project_type_prompt_seeds_json())).size(), 1u);
  EXPECT_EQ(must(parse_actionable_prompt_examples(builtin_actionable_prompt_examples_json())).size(), 8u);
}

TEST(Seeds, UnreadableSeedListFailsTheStepAndWritesNothing) {
  SeedDb db;
  db.migrations_only();
  auto r = seed_project_type_prompts_from(db.store, R"([
    {"prompt_key":"good","project_type":"deal","label":"G","prompt_text":"t"},
    {"prompt_key":"bad","project_type":"deal","label":"B"}])");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().starts_with("Invalid project type prompt seeds config: ")) << r.error().text();
  auto c = db.conn();
  EXPECT_EQ(count(*c, "SELECT COUNT(*) FROM project_type_prompts"), 0);
  EXPECT_EQ(count(*c, "SELECT COUNT(*) FROM app_seed_history"), 0);
}

TEST(Seeds, SeedEntryAndTemplateDefaultsReachTheRows) {
  SeedDb db;
  db.migrations_only();
  must(seed_project_type_prompts_from(
      db.store, R"([{"prompt_key":"plain","project_type":"Matter","label":"Plain","prompt_text":"t"}])"));
  must(seed_actionable_prompt_examples_from(
      db.store,
      R"([{"rule_id":"r","name":"R","applies_to":"both","execution_mode":"automatic","gating_policy":"broad",)"
      R"("prompt_text":"p","action_type":"archive","action_params":{},"match_threshold":0.5}])"));
  auto c = db.conn();
  EXPECT_EQ(must(c->query_one<std::string>(
                "SELECT pin_scope || '|' || is_enabled || is_builtin || is_pinned || '|' || tags_json || '|' || "
                "COALESCE(priority, 'null') FROM project_type_prompts WHERE prompt_key = 'plain'")),
            "global|100|[]|null");
  EXPECT_EQ(must(c->query_one<std::string>(
                "SELECT guardrail_keywords_json || '|' || COALESCE(max_actions_per_day, 'null') || '|' || "
                "applies_to || execution_mode FROM prompt_rules WHERE rule_id = 'r'")),
            R"([]|null|"both""automatic")");
  EXPECT_EQ(count(*c, "SELECT COUNT(*) FROM app_seed_history"), 2);
}

TEST(Seeds, ClockBeforeTheEpochFailsTheStep) {
  SeedDb db;
  db.migrations_only();
  db.clock.set_unix_seconds(-30);
  for (auto r : {seed_actionable_prompt_examples(db.store), seed_project_type_prompts(db.store)}) {
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().text().starts_with("System clock error: ")) << r.error().text();
  }
  auto c = db.conn();
  EXPECT_EQ(count(*c, "SELECT COUNT(*) FROM prompt_rules") + count(*c, "SELECT COUNT(*) FROM project_type_prompts") +
                count(*c, "SELECT COUNT(*) FROM app_seed_history"),
            0);
}

TEST(ProjectTypePromptUpsert, SavesHistoryOfTheReplacedVersion) {
  SeedDb db;
  db.migrations_only();
  types::chat::ProjectTypePrompt p;
  p.prompt_key = "k";
  p.project_type = "deal";
  p.label = "First";
  p.prompt_text = "one";
  p.tags = {"a"};
  must(upsert_project_type_prompt(db.store, p));
  db.clock.set_unix_seconds(kT0 + 9);
  p.label = "Second";
  p.created_at = 0;
  p.is_pinned = true;
  p.pin_scope = "deal";
  p.pin_project_id = 3;
  must(upsert_project_type_prompt(db.store, p));
  auto c = db.conn();
  EXPECT_EQ(must(c->query_one<std::string>("SELECT label || '|' || is_pinned || pin_scope || pin_project_id || '|' || "
                                           "created_at || '|' || updated_at FROM project_type_prompts")),
            fmt::format("Second|1deal3|{}|{}", kT0, kT0 + 9));
  EXPECT_EQ(strings(*c, "SELECT label || '|' || tags_json || '|' || pin_scope || '|' || saved_at "
                        "FROM project_type_prompt_history"),
            (std::vector<std::string>{fmt::format(R"(First|["a"]|global|{})", kT0 + 9)}));
}

}  // namespace
}  // namespace parvix::store
