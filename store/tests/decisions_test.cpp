// Prompt rules with their runs and cache, pending candidates, mail by provider id, commitments.
#include <gtest/gtest.h>

#include "parvix/store/decisions.hpp"
#include "parvix/store/repo_project_tags.hpp"
#include "store_rows_fixture.hpp"

namespace parvix::store {
namespace {

using repo_test::must;
namespace json = core::json;

class PromptRules : public repo_test::RowsFixture {
 protected:
  core::PromptRule rule(std::string id, std::int64_t created_at) {
    core::PromptRule r;
    r.rule_id = std::move(id);
    r.name = "Rule " + r.rule_id;
    r.is_enabled = true;
    r.applies_to = core::PromptAppliesTo::Sent;
    r.gating_policy = core::GatingPolicy::Broad;
    r.action_type = core::PromptActionType::Move;
    r.action_params = json::Value{{"folder", "Deals"}};
    r.guardrail_keywords = {"unsubscribe"};
    r.match_threshold = 0.7;
    r.created_at = created_at;
    r.updated_at = 1;
    return r;
  }
  core::PromptRuleRun run(std::string id, std::string status) {
    core::PromptRuleRun r;
    r.run_id = std::move(id);
    r.rule_id = "r1";
    r.message_id = "m1";
    r.direction = "incoming";
    r.folder = "inbox";
    r.evaluation_status = std::move(status);
    r.prompt_version = "v1";
    r.input_digest = "d1";
    r.started_at = 10;
    return r;
  }
};

TEST_F(PromptRules, RoundTripWithStoredWordsAndFallbacks) {
  exec("DELETE FROM prompt_rules");  // the seeded examples
  clock_.set_unix_seconds(500);
  must(upsert_prompt_rule(store(), rule("r1", 100)));
  EXPECT_EQ(scalar<std::string>("SELECT applies_to || gating_policy || action_type || execution_mode || "
                                "COALESCE(llm_model_ref, 'null') || COALESCE(max_actions_per_day, 'null') "
                                "FROM prompt_rules"),
            R"("sent""broad""move""manual"nullnull)");
  auto again = rule("r1", 200);
  again.name = "Renamed";
  clock_.set_unix_seconds(600);
  must(upsert_prompt_rule(store(), again));
  auto read = must(get_prompt_rule(store(), "r1")).value();
  EXPECT_EQ(read.name, "Renamed");
  EXPECT_EQ(read.created_at, 100);
  EXPECT_EQ(read.updated_at, 600);
  EXPECT_EQ(read.applies_to, core::PromptAppliesTo::Sent);
  EXPECT_EQ(read.action_params, (json::Value{{"folder", "Deals"}}));
  EXPECT_EQ(read.llm_model_ref, std::nullopt);

  // Rows that other writers left unreadable take the fallbacks.
  exec("INSERT INTO prompt_rules (rule_id, name, is_enabled, execution_mode, applies_to, gating_policy, prompt_text, "
       "action_type, action_params_json, guardrail_keywords_json, match_threshold, created_at, updated_at) "
       "VALUES ('odd', 'Odd', 0, '\"sent\"', '{\"both\": null}', 'strict', 'p', '\"fly\"', 'not json', '\"x\"', 0.5, "
       "300, 300)");
  auto odd = must(get_prompt_rule(store(), "odd")).value();
  EXPECT_EQ(odd.execution_mode, core::PromptExecutionMode::Manual);
  EXPECT_EQ(odd.applies_to, core::PromptAppliesTo::Both);
  EXPECT_EQ(odd.gating_policy, core::GatingPolicy::Normal);
  EXPECT_EQ(odd.action_type, core::PromptActionType::CreateTag);
  EXPECT_EQ(odd.action_params, json::Value::object());
  EXPECT_TRUE(odd.guardrail_keywords.empty());

  auto all = must(list_prompt_rules(store()));
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].rule_id, "odd");  // newest first, disabled ones too
  EXPECT_EQ(must(get_prompt_rule(store(), "missing")), std::nullopt);
}

TEST_F(PromptRules, RunsUpsertAndCache) {
  must(upsert_prompt_rule(store(), rule("r1", 100)));
  EXPECT_EQ(must(get_last_run_for_rule_email(store(), "r1", "m1")), std::nullopt);
  must(log_prompt_run(store(), run("run1", "evaluated")));
  auto second = run("run1", "matched");
  second.direction = "outgoing";
  second.folder = "sent";
  second.llm_used = true;
  second.llm_output_json = json::Value{{"match", true}};
  second.started_at = 20;
  second.finished_at = 21;
  must(log_prompt_run(store(), second));
  auto last = must(get_last_run_for_rule_email(store(), "r1", "m1")).value();
  EXPECT_EQ(last.evaluation_status, "matched");
  EXPECT_EQ(last.direction, "incoming");
  EXPECT_EQ(last.folder, "inbox");
  EXPECT_TRUE(last.llm_used);
  EXPECT_EQ(last.llm_output_json, (json::Value{{"match", true}}));
  EXPECT_EQ(last.finished_at, 21);
  // Another run id for the same rule and mail breaks the one-run-per-mail rule.
  EXPECT_FALSE(log_prompt_run(store(), run("run2", "failed")));
  auto orphan = run("run3", "failed");
  orphan.rule_id = "no-such-rule";
  EXPECT_FALSE(log_prompt_run(store(), orphan));
  exec("UPDATE prompt_rule_runs SET llm_output_json = '{broken'");
  EXPECT_EQ(must(get_last_run_for_rule_email(store(), "r1", "m1"))->llm_output_json, std::nullopt);

  core::PromptLlmCache entry{"k1", "r1", "v1", "model", "m1", "d1", json::Value{{"a", 1}}, 5};
  must(store_prompt_cache(store(), entry));
  entry.response_json = json::Value{{"a", 2}};
  entry.created_at = 6;
  entry.model_id = "other";
  must(store_prompt_cache(store(), entry));
  EXPECT_EQ(scalar<std::string>("SELECT response_json || created_at || model_id FROM prompt_llm_cache"),
            R"({"a":2}6model)");
}

class Candidates : public repo_test::RowsFixture {};

TEST_F(Candidates, PendingListAndMailByProviderId) {
  auto p = project("Acme");
  auto add = [&](std::int64_t mail, double confidence, std::int64_t created, std::string_view status) {
    exec("INSERT INTO project_identify_candidates (message_id, email_id, project_id, rank, score, confidence, "
         "breakdown_json, status, created_at, updated_at) VALUES (?, ?, ?, 1, 1, ?, '[]', ?, ?, ?)",
         "msg" + std::to_string(mail), mail, p, confidence, status, created, created);
  };
  auto a = email("a"), b = email("b"), c = email("c"), d = email("d");
  add(a, 0.5, 1, "pending");
  add(b, 0.9, 1, "pending");
  add(c, 0.5, 2, "pending");
  add(d, 0.99, 3, "rejected");
  auto pending = must(list_pending_project_identify_candidates(store(), 10, 0));
  ASSERT_EQ(pending.size(), 3u);
  EXPECT_EQ(pending[0].email_id, b);
  EXPECT_EQ(pending[1].email_id, c);
  EXPECT_EQ(pending[2].email_id, a);
  EXPECT_EQ(pending[0].project_name, "Acme");
  EXPECT_EQ(must(list_pending_project_identify_candidates(store(), 1, 1))[0].email_id, c);
  EXPECT_TRUE(must(list_pending_project_identify_candidates(store(), 0, 0)).empty());

  exec("UPDATE emails SET body_preview = 'preview' WHERE id = ?", a);
  auto plain = must(get_email_by_external_id(store(), "a")).value();
  EXPECT_EQ(plain.id, a);
  EXPECT_EQ(plain.body_text, "preview");
  EXPECT_EQ(plain.from_field, "someone@example.com");
  EXPECT_EQ(plain.to_field, std::nullopt);
  EXPECT_EQ(plain.artifact_type, "email");
  exec("INSERT INTO artifacts (external_id, artifact_type, source, content, from_field, to_field, created_at) "
       "VALUES ('b', 'email', 'gmail', 'full body', 'Ann <ann@x.com>', 'bob@y.com', 1)");
  auto full = must(get_email_by_external_id(store(), "b")).value();
  EXPECT_EQ(full.body_text, "full body");
  EXPECT_EQ(full.from_field, "Ann <ann@x.com>");
  EXPECT_EQ(full.to_field, "bob@y.com");
  EXPECT_EQ(must(get_email_by_external_id(store(), "nope")), std::nullopt);
}

// Automatic filing never changes a tag the user set by hand; other rows move or gain a sibling.
TEST_F(Candidates, AutomaticFilingLeavesHandTagsAlone) {
  auto x = project("X"), y = project("Y"), z = project("Z");
  auto rows = [&](std::int64_t mail) {
    return scalar<std::string>("SELECT group_concat(COALESCE(project_id, '-') || ':' || auto_tagged || ':' || "
                               "reason_code || ':' || created_at, ' ') FROM (SELECT * FROM email_project_tags "
                               "WHERE email_id = ? ORDER BY id)",
                               mail)
        .value_or("");
  };
  auto px = std::to_string(x), py = std::to_string(y), pz = std::to_string(z);
  auto same = email("same");
  must(assign_email_project_tag(store(), same, x, 1.0, false, "user_assigned", 5));
  must(assign_email_project_tag(store(), same, x, 0.9, true, "scan_identify_auto", 6));
  EXPECT_EQ(rows(same), px + ":0:user_assigned:5");
  auto other = email("other");
  must(assign_email_project_tag(store(), other, y, 1.0, false, "user_assigned", 5));
  must(assign_email_project_tag(store(), other, x, 0.9, true, "scan_identify_auto", 6));
  EXPECT_EQ(rows(other), py + ":0:user_assigned:5 " + px + ":1:scan_identify_auto:6");
  // An untagged row is no tag: it moves.
  auto untagged = email("untagged");
  exec("INSERT INTO email_project_tags (email_id, project_id, auto_tagged, reason_code, created_at) "
       "VALUES (?, NULL, 0, 'cleared', 1)",
       untagged);
  must(assign_email_project_tag(store(), untagged, x, 0.9, true, "scan_identify_auto", 6));
  EXPECT_EQ(rows(untagged), px + ":1:scan_identify_auto:6");
  // A single automatic row moves; with two rows a third is added.
  auto moved = email("moved");
  must(assign_email_project_tag(store(), moved, y, 0.5, true, "domain_filing_auto", 2));
  must(assign_email_project_tag(store(), moved, x, 0.9, true, "scan_identify_auto", 6));
  EXPECT_EQ(rows(moved), px + ":1:scan_identify_auto:6");
  must(assign_email_project_tag(store(), moved, y, 1.0, false, "user_assigned", 7));
  EXPECT_EQ(rows(moved), py + ":0:user_assigned:7");
  must(assign_email_project_tag(store(), moved, x, 0.9, true, "scan_identify_auto", 8));
  must(assign_email_project_tag(store(), moved, z, 0.9, true, "scan_identify_auto", 9));
  EXPECT_EQ(rows(moved), py + ":0:user_assigned:7 " + px + ":1:scan_identify_auto:8 " + pz + ":1:scan_identify_auto:9");
}

class Commitments : public repo_test::RowsFixture {};

TEST_F(Commitments, InsertAndListWithFiltersAndOrder) {
  exec("INSERT INTO people (name, email, created_at, updated_at) VALUES ('Ann', 'ann@x.com', 1, 1)");
  auto ann = *scalar<std::int64_t>("SELECT id FROM people");
  auto deal = project("Deal"), other = project("Other");
  auto m = email("m1");
  tag(m, other, true);
  exec("UPDATE email_project_tags SET created_at = 9");
  tag(m, deal, false);  // by hand, older: still preferred
  auto add = [&](std::string subject_type, std::int64_t subject, std::string status, std::optional<std::int64_t> due,
                 std::int64_t at, std::optional<std::int64_t> actor = std::nullopt,
                 std::vector<std::string> claims = {}) {
    return must(insert_commitment(store(), {.subject_entity_type = std::move(subject_type),
                                            .subject_entity_id = subject,
                                            .actor_person_id = actor,
                                            .action_text = "do " + std::to_string(at),
                                            .due_at = due,
                                            .status = std::move(status),
                                            .source_claim_ids = std::move(claims),
                                            .at = at}));
  };
  auto undated = add("project", deal, "active", std::nullopt, 1);
  auto late = add("email", m, "active", 500, 2, ann, {"a", "b"});
  auto early_old = add("project", deal, "active", 100, 3);
  auto early_new = add("project", deal, "done", 100, 4);
  auto open = add("email", m, "open", std::nullopt, 5);
  EXPECT_EQ(scalar<std::string>("SELECT source_claim_ids_json FROM commitments WHERE id = ?", late), R"(["a","b"])");
  EXPECT_EQ(scalar<std::string>("SELECT source_claim_ids_json FROM commitments WHERE id = ?", undated), "[]");
  EXPECT_EQ(scalar<std::int64_t>("SELECT updated_at - created_at FROM commitments WHERE id = ?", late), 0);

  auto ids = [](const std::vector<CommitmentRow>& rows) {
    std::vector<std::int64_t> out;
    for (const auto& r : rows) out.push_back(r.id);
    return out;
  };
  auto all = must(list_commitments(store(), {}, 100, 0));
  EXPECT_EQ(ids(all), (std::vector<std::int64_t>{open, early_new, early_old, late, undated}));
  const auto& with_actor = all[3];
  EXPECT_EQ(with_actor.actor_name, "Ann");
  EXPECT_EQ(with_actor.actor_email, "ann@x.com");
  EXPECT_EQ(with_actor.email_subject, "Subject m1");
  EXPECT_EQ(with_actor.project_name, "Deal");
  EXPECT_EQ(all[4].actor_name, std::nullopt);
  EXPECT_EQ(all[4].email_subject, std::nullopt);
  EXPECT_EQ(all[4].project_name, std::nullopt);

  EXPECT_EQ(ids(must(list_commitments(store(), {.status = "active"}, 100, 0))),
            (std::vector<std::int64_t>{early_old, late, undated}));
  // Only commitments about mails filed to the deal, never those about the deal itself.
  EXPECT_EQ(ids(must(list_commitments(store(), {.project_id = deal}, 100, 0))),
            (std::vector<std::int64_t>{open, late}));
  EXPECT_EQ(ids(must(list_commitments(store(), {.actor_person_id = ann}, 100, 0))), (std::vector<std::int64_t>{late}));
  EXPECT_EQ(ids(must(list_commitments(store(), {}, 2, 1))), (std::vector<std::int64_t>{early_new, early_old}));
  EXPECT_TRUE(must(list_commitments(store(), {}, 0, 0)).empty());
  EXPECT_FALSE(insert_commitment(store(), {.subject_entity_type = "project", .actor_person_id = 999,
                                           .action_text = "x", .at = 1}));
}

}  // namespace
}  // namespace parvix::store
