// The pipeline framework: ids, registry, run options, scopes and results, industry profiles.
#include <gtest/gtest.h>

#include "parvix/pipelines/manager.hpp"
#include "parvix/pipelines/types.hpp"
#include "parvix/testing/scoped_env.hpp"
#include "parvix/testing/temp_dir.hpp"

namespace parvix::pipelines {
namespace {

namespace json = core::json;

TEST(PipelineId, AcceptedWordsAndErrors) {
  for (const char* w : {"p1", "p1_rules_first", "rules_first"}) {
    auto id = pipeline_id_from_str(w);
    ASSERT_TRUE(id) << w;
    EXPECT_EQ(*id, PipelineId::P1RulesFirst);
  }
  for (const char* w : {"p2", "two_graphs", "p2_two_graphs"}) EXPECT_EQ(pipeline_id_from_str(w), PipelineId::P2TwoGraphs);
  for (const char* w : {"P2", " p2", "P2TwoGraphs", "Rules_First", ""}) {
    auto id = pipeline_id_from_str(w);
    ASSERT_FALSE(id) << w;
    EXPECT_EQ(id.error(), std::string("Unknown pipeline: ") + w);
  }
  EXPECT_EQ(pipeline_id_word(PipelineId::P2TwoGraphs), "two_graphs");
  EXPECT_EQ(pipeline_id_json(PipelineId::P2TwoGraphs), "p2_two_graphs");
}

TEST(PipelineManager, RegistersBothPipelinesAndRefusesRunsThisBuildCannotMake) {
  PipelineManager m;
  auto ids = m.list();
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_NE(std::find(ids.begin(), ids.end(), PipelineId::P1RulesFirst), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), PipelineId::P2TwoGraphs), ids.end());
  EXPECT_EQ(m.get(PipelineId::P1RulesFirst)->name(), "rules_first");
  EXPECT_EQ(m.get(PipelineId::P2TwoGraphs)->name(), "two_graphs");
  parvix::testing::TempDir dir;
  auto opened = store::ValidatedStore::connect(dir / "parvix.db");
  ASSERT_TRUE(opened) << opened.error().text();
  PipelineCtx ctx{std::nullopt, *opened};
  auto run = m.get(PipelineId::P2TwoGraphs)->run(ctx, RunScope{RunScope::Unprocessed{100}}, RunOpts{});
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().text(), "Configuration error: the two_graphs pipeline is not available in this build");
}

TEST(RunResult, FreshResultJson) {
  auto r = RunResult::make(PipelineId::P2TwoGraphs, "x");
  ASSERT_EQ(r.run_id.size(), 36u);
  EXPECT_EQ(r.run_id[14], '4');
  EXPECT_TRUE(std::string("89ab").find(r.run_id[19]) != std::string::npos);
  EXPECT_NE(RunResult::make(PipelineId::P2TwoGraphs, "x").run_id, r.run_id);
  auto text = json::to_compact(r);
  EXPECT_EQ(text, R"({"run_id":")" + r.run_id +
                      R"(","pipeline_id":"p2_two_graphs","mode":"x","stage_timings":{},)"
                      R"("counts":{"emails_processed":0,"db_writes":0,"llm_calls":0,"cache_hits":0},)"
                      R"("output_preview":[],"warnings":[],"errors":[]})");
  r.record_stage("gate", std::chrono::nanoseconds(-5));
  r.record_stage("graph_a", std::chrono::milliseconds(1500) + std::chrono::nanoseconds(999'999));
  EXPECT_EQ(r.stage_timings.at("gate"), 0u);
  EXPECT_EQ(r.stage_timings.at("graph_a"), 1500u);
  auto back = json::from_text<RunResult>(json::to_compact(r));
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->stage_timings, r.stage_timings);
}

constexpr const char* kRequired =
    R"("dry_run":true,"allow_llm":false,"include_full_body":true,"include_attachment_sample":false,)"
    R"("max_llm_calls":100,"max_emails":7,"p1_mode":"full","p2_mode":"graph_a_then_b")";

json::Ordered opts_object(std::string extra = {}) {
  return json::Ordered::parse("{" + std::string(kRequired) + (extra.empty() ? "" : "," + extra) + "}");
}

TEST(RunOpts, ReadsDefaultsAndConvertedNumbers) {
  auto opts = json::from_text<RunOpts>(json::dump_compact(opts_object(R"("temperature":1,"base_url":null)")));
  ASSERT_TRUE(opts) << opts.error().text();
  EXPECT_TRUE(opts->dry_run);
  EXPECT_EQ(opts->max_emails, 7u);
  EXPECT_EQ(opts->p2_mode, P2Mode::GraphAThenB);
  EXPECT_TRUE(opts->process_graph_b);
  EXPECT_FALSE(opts->process_project_identify);
  EXPECT_EQ(opts->provider_kind, ai::LocalProviderKind::LlamaCpp);
  EXPECT_EQ(opts->industry_profile, IndustryProfile::General);
  EXPECT_EQ(opts->temperature, 1.0f);
  EXPECT_FALSE(opts->base_url);
  EXPECT_EQ(opts->model_id, "");
}

TEST(RunOpts, ReportsMissingDuplicateAndMistypedFieldsInOrder) {
  struct Case {
    std::string text;
    std::string error;
  };
  auto without = [](std::initializer_list<const char*> keys, std::string extra = {}) {
    auto o = opts_object(extra);
    for (auto k : keys) o.erase(k);
    return json::dump_compact(o);
  };
  const Case cases[] = {
      {without({"max_emails"}), "missing field `max_emails`"},
      {without({"p2_mode", "dry_run", "max_llm_calls"}), "missing field `dry_run`"},
      {without({"p2_mode", "include_full_body"}), "missing field `include_full_body`"},
      {without({"p2_mode", "p1_mode"}), "missing field `p1_mode`"},
      {without({}, R"("timeout_secs":-5)"), "invalid value: integer `-5`, expected u64"},
      {without({}, R"("provider_kind":null)"), "invalid type: null, expected variant identifier"},
      {without({}, R"("model_id":null)"), "invalid type: null, expected a string"},
      {without({}, R"("max_tokens":4294967296)"), "invalid value: integer `4294967296`, expected u32"},
      {without({}, R"("industry_profile":"Legal")"),
       "unknown variant `Legal`, expected one of `general`, `legal`, `sales`, `family_office`, `accounting`, "
       "`consulting`, `engineering`, `marketing`, `it`"},
      // A mistyped field is reported before a missing one.
      {without({"dry_run"}, R"("max_retries":"3")"), "invalid type: string \"3\", expected u32"},
      {"{" + std::string(kRequired) + R"(,"dry_run":false})", "duplicate field `dry_run`"},
      {"[]", "missing field `dry_run`"},
  };
  for (const auto& c : cases) {
    auto opts = json::from_text<RunOpts>(c.text);
    ASSERT_FALSE(opts) << c.text;
    EXPECT_NE(opts.error().text().find(c.error), std::string::npos) << c.text << " gave " << opts.error().text();
  }
}

TEST(RunOpts, ArrayFormHoldsTheValuesInDeclaredOrder) {
  auto opts = json::from_text<RunOpts>(
      R"([false,true,"m","ollama",null,null,"open_ai",null,30,0.5,256,2,true,true,5,6,"classify_only",)"
      R"("graph_b_only",false,true,true,true,"legal",true])");
  ASSERT_TRUE(opts) << opts.error().text();
  EXPECT_TRUE(opts->allow_llm);
  EXPECT_EQ(opts->provider_kind, ai::LocalProviderKind::Ollama);
  EXPECT_EQ(opts->embeddings_provider_kind, ai::LocalProviderKind::OpenAi);
  EXPECT_EQ(opts->timeout_secs, 30u);
  EXPECT_EQ(opts->max_emails, 6u);
  EXPECT_EQ(opts->p2_mode, P2Mode::GraphBOnly);
  EXPECT_FALSE(opts->process_graph_b);
  EXPECT_EQ(opts->industry_profile, IndustryProfile::Legal);
  EXPECT_TRUE(opts->is_background);
  EXPECT_FALSE(json::from_text<RunOpts>(R"([false,true,"m"])"));
}

TEST(RunOpts, TheApiKeyNeverReachesJsonOrLogLines) {
  RunOpts opts;
  opts.provider_api_key = "sk-secret-123";
  opts.pipeline_run_id = "run-1";
  const auto text = json::to_compact(opts);
  EXPECT_EQ(text.find("sk-secret"), std::string::npos);
  EXPECT_EQ(text.find("provider_api_key"), std::string::npos);
  EXPECT_EQ(text.find("pipeline_run_id"), std::string::npos);
  EXPECT_EQ(opts.log_summary().find("sk-secret"), std::string::npos);
  // Keys of that name in the input are ignored: only code sets them.
  auto read = json::from_text<RunOpts>(json::dump_compact(opts_object(R"("provider_api_key":"x","pipeline_run_id":"y")")));
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->provider_api_key);
  EXPECT_FALSE(read->pipeline_run_id);
  // Round trip of the keyed options.
  auto again = json::from_text<RunOpts>(text);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(json::to_compact(*again), text);
}

TEST(RunScope, ReadsEachKindAndReportsItsFields) {
  auto last_n = json::from_text<RunScope>(R"({"type":"last_n","n":7,"folder":"sent"})");
  ASSERT_TRUE(last_n) << last_n.error().text();
  auto* v = std::get_if<RunScope::LastN>(&last_n->value);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->n, 7u);
  EXPECT_EQ(v->folder, Folder::Sent);
  auto numeric = json::from_text<RunScope>(R"({"type":"time_range","start_ts":-1,"end_ts":5,"folder":2})");
  ASSERT_TRUE(numeric) << numeric.error().text();
  EXPECT_EQ(std::get<RunScope::TimeRange>(numeric->value).folder, Folder::All);
  auto project = json::from_text<RunScope>(R"({"type":"project_unprocessed","project_id":9,"limit":3})");
  ASSERT_TRUE(project);
  EXPECT_EQ(json::to_compact(*project), R"({"type":"project_unprocessed","project_id":9,"limit":3})");

  const std::pair<const char*, const char*> errors[] = {
      {R"({"type":"unprocessed"})", "missing field `limit`"},
      {R"({"type":"last_n","n":7,"folder":"Sent"})", "unknown variant `Sent`, expected one of `inbox`, `sent`, `all`"},
      {R"({"n":7})", "missing field `type`"},
      {R"({"type":"everything"})", "unknown variant `everything`"},
      {R"({"type":"selected_emails","message_ids":"a"})", "expected a sequence"},
      {R"({"type":"all","limit":1,"limit":2})", "duplicate field `limit`"},
      {R"("unprocessed")", "expected internally tagged enum RunScope"},
      {R"({"type":"last_year","folder":3})", "invalid value"},
  };
  for (const auto& [text, error] : errors) {
    auto scope = json::from_text<RunScope>(text);
    ASSERT_FALSE(scope) << text;
    EXPECT_NE(scope.error().text().find(error), std::string::npos) << text << " gave " << scope.error().text();
  }
}

TEST(IndustryProfile, LenientParseProjectTypesAndOverride) {
  EXPECT_EQ(industry_profile_from_str("  FAMILY-OFFICE "), IndustryProfile::FamilyOffice);
  EXPECT_EQ(industry_profile_from_str("familyoffice"), IndustryProfile::FamilyOffice);
  EXPECT_EQ(industry_profile_from_str("IT"), IndustryProfile::It);
  EXPECT_EQ(industry_profile_from_str("legal firm"), std::nullopt);
  using K = core::ProjectType::Kind;
  auto type = [](K k) { return core::ProjectType::plain(k); };
  EXPECT_EQ(effective_industry_profile(type(K::Matter), "sales", true), IndustryProfile::Legal);
  EXPECT_EQ(effective_industry_profile(type(K::Matter), "sales", false), IndustryProfile::Sales);
  EXPECT_EQ(effective_industry_profile(type(K::Project), "nonsense", true), IndustryProfile::General);
  EXPECT_EQ(effective_industry_profile(core::ProjectType::make_other("x"), "consulting", true),
            IndustryProfile::Consulting);
  EXPECT_EQ(profile_for_project_type(core::ProjectType::make_other("Deal")), std::nullopt);
  EXPECT_EQ(profile_for_project_type(type(K::Opportunity)), IndustryProfile::Sales);
  {
    parvix::testing::ScopedEnv env;
    env.set("PARVIX_INDUSTRY_PROFILE", "Consulting");
    EXPECT_EQ(industry_profile_with_env_override(IndustryProfile::Legal), IndustryProfile::Consulting);
  }
  {
    parvix::testing::ScopedEnv env;
    env.set("PARVIX_INDUSTRY_PROFILE", "pharma");
    EXPECT_EQ(industry_profile_with_env_override(IndustryProfile::Legal), IndustryProfile::Legal);
  }
  EXPECT_FALSE(json::read_value<IndustryProfile>(json::Value("IT")));
}

}  // namespace
}  // namespace parvix::pipelines
