// The outbound sync log, the app auth state row and the AI call log with its
// usage queries.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "parvix/store/repo_ai_usage.hpp"
#include "parvix/store/repo_app_auth.hpp"
#include "parvix/store/repo_outbound_log.hpp"
#include "parvix/testing/scoped_env.hpp"
#include "repo_test_support.hpp"

namespace parvix::store {
namespace {

using repo_test::must;
using repo_test::must_ok;
using repo_test::StoreFixture;

// ---------------------------------------------------------------------------
// Outbound sync log

class OutboundLog : public StoreFixture {
 protected:
  OutboundSyncAttempt attempt(std::string status, std::optional<std::string> remote_id = std::nullopt,
                              std::optional<std::string> error = std::nullopt) {
    return OutboundSyncAttempt{"salesforce", "commitment", "42", "Task", std::move(remote_id), "006P",
                               std::move(status), "create", std::move(error), R"({"Subject":"x"})"};
  }
  OutboundSyncLogEntry read() {
    return must(get_outbound_sync_status(store(), "salesforce", "commitment", "42")).value();
  }
};

TEST_F(OutboundLog, FailedThenPushedKeepsOneRow) {
  EXPECT_FALSE(must(get_outbound_sync_status(store(), "salesforce", "commitment", "42")));
  clock_.set_unix_seconds(100);
  auto id = must(upsert_outbound_sync_log(store(), attempt("failed", std::nullopt, "HTTP 400")));
  EXPECT_EQ(read(), (OutboundSyncLogEntry{id, "salesforce", "outbound", "commitment", "42", "Task", std::nullopt,
                                          "006P", "failed", "create", "HTTP 400", R"({"Subject":"x"})", 100,
                                          std::nullopt}));

  clock_.set_unix_seconds(200);
  auto pushed = attempt("pushed", "00T1");
  pushed.remote_object_type = "Event";  // the first insert's type stays
  EXPECT_EQ(must(upsert_outbound_sync_log(store(), pushed)), id);
  auto row = read();
  EXPECT_EQ(row.pushed_at, 200);
  EXPECT_EQ(row.error_message, std::nullopt);
  EXPECT_EQ(row.created_at, 100);
  EXPECT_EQ(row.remote_object_id, "00T1");
  EXPECT_EQ(row.remote_object_type, "Task");

  clock_.set_unix_seconds(300);
  auto update = attempt("updated");
  update.operation = "update";
  update.remote_parent_id.reset();
  update.payload_json.reset();
  must(upsert_outbound_sync_log(store(), update));
  row = read();
  EXPECT_EQ(row.remote_object_id, "00T1");  // kept: the update named none
  EXPECT_EQ(row.remote_parent_id, "006P");
  EXPECT_EQ(row.payload_json, std::nullopt);
  EXPECT_EQ(row.operation, "update");
  EXPECT_EQ(row.pushed_at, 300);

  must(upsert_outbound_sync_log(store(), attempt("pushed", "00T2")));
  EXPECT_EQ(read().remote_object_id, "00T2");
  for (const char* status : {"dry_run", "skipped", "failed", "pending"}) {
    must(upsert_outbound_sync_log(store(), attempt(status)));
    EXPECT_EQ(read().pushed_at, std::nullopt) << status;
  }
  must(upsert_outbound_sync_log(store(), attempt("deleted")));
  EXPECT_EQ(read().pushed_at, 300);
  EXPECT_EQ(count("SELECT COUNT(*) FROM outbound_sync_log"), 1);
}

TEST_F(OutboundLog, OtherConnectorOrTypeIsItsOwnRow) {
  auto first = must(upsert_outbound_sync_log(store(), attempt("pushed", "00T1")));
  auto hub = attempt("pushed", "h1");
  hub.connector_id = "hubspot";
  auto event = attempt("pushed", "00U1");
  event.local_entity_type = "event";
  auto a = must(upsert_outbound_sync_log(store(), hub));
  auto b = must(upsert_outbound_sync_log(store(), event));
  EXPECT_EQ((std::set<std::int64_t>{first, a, b}).size(), 3u);
  EXPECT_EQ(must(get_outbound_sync_status(store(), "hubspot", "commitment", "42"))->remote_object_id, "h1");
}

// ---------------------------------------------------------------------------
// App auth state

class AppAuth : public StoreFixture {};

TEST_F(AppAuth, OneRowWithFirstCreationTime) {
  EXPECT_FALSE(must(get_app_auth_state(store())));
  AppAuthState s{"token", "t1", "https://tenant.test", "d1", "u1", 1000, 2000, "admin", 0, 5};
  clock_.set_unix_seconds(500);
  must_ok(save_app_auth_state(store(), s));
  auto got = must(get_app_auth_state(store())).value();
  s.created_at = 500;
  s.updated_at = 500;
  EXPECT_EQ(got, s);

  clock_.set_unix_seconds(900);
  AppAuthState later{"oauth", "t1", std::nullopt, "d1", std::nullopt, 3000, std::nullopt, std::nullopt, 800, 1};
  must_ok(save_app_auth_state(store(), later));
  got = must(get_app_auth_state(store())).value();
  later.created_at = 500;  // the first save's time stays
  later.updated_at = 900;
  EXPECT_EQ(got, later);
  EXPECT_EQ(count("SELECT COUNT(*) FROM app_auth_state WHERE id = 1"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM app_auth_state"), 1);
}

TEST_F(AppAuth, FirstSaveTakesAPositiveCreationTime) {
  clock_.set_unix_seconds(500);
  AppAuthState s;
  s.auth_mode = "token";
  s.created_at = 42;
  must_ok(save_app_auth_state(store(), s));
  EXPECT_EQ(must(get_app_auth_state(store()))->created_at, 42);
  exec("UPDATE app_auth_state SET access_expires_at = 'soon'");
  EXPECT_FALSE(get_app_auth_state(store()));  // never a partial record
}

// ---------------------------------------------------------------------------
// AI call log

class AiLog : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    home_.emplace();
  }
  AiCallRecord call(std::optional<std::string> provider, std::int64_t in = 10, std::int64_t out = 5) {
    AiCallRecord c;
    c.call_source = "graph_b";
    c.model_id = "m";
    c.provider = std::move(provider);
    c.tokens_input = in;
    c.tokens_output = out;
    c.cache_creation_tokens = 1000;
    c.cache_read_tokens = 1000;
    return c;
  }
  std::optional<testing::ScopedHome> home_;
};

TEST(CloudProviderList, IsTheFixedList) {
  EXPECT_EQ(cloud_provider_sql_in_list(), "('openai', 'azure openai', 'google gemini', 'anthropic', 'jorv ai', 'jorv')");
}

TEST_F(AiLog, KeySourceAndRequestIds) {
  home_->write_app_file("org_baseline.json", R"({"org_key_slot":"ai_provider_anthropic_api_key"})");
  auto c = call("Anthropic");
  c.credits_micro = 77;
  c.project_id = 9;
  c.latency_ms = 120;
  must_ok(log_ai_call_v2(store(), c));
  must_ok(log_ai_call_v2(store(), call("openai")));
  must_ok(log_ai_call_v2(store(), call("Jorv AI")));
  must_ok(log_ai_call_v2(store(), call(std::nullopt)));
  auto sources = [&](std::string_view provider_sql) {
    return scalar<std::string>("SELECT key_source FROM ai_usage_log WHERE " + std::string(provider_sql));
  };
  EXPECT_EQ(sources("provider = 'Anthropic'"), "org");
  EXPECT_EQ(sources("provider = 'openai'"), "user");
  EXPECT_EQ(sources("provider = 'Jorv AI'"), "jorv");
  EXPECT_EQ(sources("provider IS NULL"), "unknown");
  EXPECT_EQ(count("SELECT COUNT(*) FROM ai_usage_log WHERE provider = 'Anthropic' AND credits_micro = 77 AND "
                  "project_id = 9 AND latency_ms = 120 AND cache_hit = 0 AND success = 1 AND created_at = 1767225600 "
                  "AND cache_creation_tokens = 1000"),
            1);

  for (int i = 0; i < 96; ++i) must_ok(log_ai_call_v2(store(), call("ollama")));
  EXPECT_EQ(count("SELECT COUNT(DISTINCT client_request_id) FROM ai_usage_log"), 100);
  auto id = scalar<std::string>("SELECT client_request_id FROM ai_usage_log LIMIT 1").value();
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << id;
}

TEST_F(AiLog, CloudTokensSince) {
  EXPECT_EQ(must(get_cloud_token_usage_since(store(), 0)), 0);
  clock_.set_unix_seconds(1000);
  must_ok(log_ai_call_v2(store(), call("openai", 1000, 1000)));  // before the bound
  clock_.set_unix_seconds(2000);
  for (const char* p : {"Azure OpenAI", "ANTHROPIC", "google gemini", "jorv", "jorv ai"})
    must_ok(log_ai_call_v2(store(), call(std::string(p), 10, 5)));
  for (const char* p : {"ollama", "llama_cpp", "gemini", "openai "}) must_ok(log_ai_call_v2(store(), call(std::string(p))));
  must_ok(log_ai_call_v2(store(), call(std::nullopt)));
  EXPECT_EQ(must(get_cloud_token_usage_since(store(), 2000)), 75);
  EXPECT_EQ(must(get_cloud_token_usage_since(store(), 0)), 2075);
}

TEST_F(AiLog, LatencyAndFailuresPerTier) {
  auto logged = [&](std::optional<std::string> provider, std::optional<std::int64_t> latency, bool ok,
                    std::optional<std::string> error = std::nullopt) {
    auto c = call(std::move(provider));
    c.latency_ms = latency;
    c.success = ok;
    c.error_message = std::move(error);
    must_ok(log_ai_call_v2(store(), c));
  };
  auto empty = must(get_ai_usage_latency_failures(store(), std::nullopt));
  EXPECT_EQ(empty, (std::vector<AiUsageLatencyFailure>{{"cloud", 0, std::nullopt, std::nullopt, 0, std::nullopt},
                                                       {"local", 0, std::nullopt, std::nullopt, 0, std::nullopt}}));

  clock_.set_unix_seconds(1'000'000);
  logged("ollama", 999, true);  // ten days old
  clock_.set_unix_seconds(1'000'000 + 10 * 86400);
  for (std::int64_t ms : {40, 10, 30, 20}) logged("Azure OpenAI", ms, true);
  logged("openai", std::nullopt, false, "timeout");
  logged("openai", std::nullopt, false, "");
  logged(std::nullopt, 120, false);
  logged("ollama", std::nullopt, false, "refused");
  logged("ollama", std::nullopt, false, "refused");
  logged("ollama", std::nullopt, false, "oom");

  auto all = must(get_ai_usage_latency_failures(store(), std::nullopt));
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0], (AiUsageLatencyFailure{"cloud", 6, 30, 40, 2, "timeout"}));
  EXPECT_EQ(all[1], (AiUsageLatencyFailure{"local", 5, 999, 999, 4, "refused"}));  // two latencies: the larger
  auto recent = must(get_ai_usage_latency_failures(store(), 1));
  EXPECT_EQ(recent[1], (AiUsageLatencyFailure{"local", 4, 120, 120, 4, "refused"}));
  EXPECT_EQ(core::json::to_compact(recent[1]),
            R"({"tier":"local","calls":4,"p50_latency_ms":120,"p95_latency_ms":120,"failures":4,"top_error":"refused"})");

  exec("DELETE FROM ai_usage_log");
  for (std::int64_t ms = 1; ms <= 11; ++ms) logged("ollama", ms, true);
  auto eleven = must(get_ai_usage_latency_failures(store(), std::nullopt))[1];
  EXPECT_EQ(eleven.p50_latency_ms, 6);
  EXPECT_EQ(eleven.p95_latency_ms, 11);  // index 9.5 rounds away from zero
  EXPECT_EQ(eleven.top_error, std::nullopt);
  logged("ollama", 12, true);
  for (std::int64_t ms = 13; ms <= 20; ++ms) logged("ollama", ms, true);
  auto twenty = must(get_ai_usage_latency_failures(store(), std::nullopt))[1];
  EXPECT_EQ(twenty.p50_latency_ms, 11);  // index 10
  EXPECT_EQ(twenty.p95_latency_ms, 19);  // index 18
}

TEST_F(AiLog, NoTableYetGivesAnEmptyList) {
  exec("DROP TABLE ai_usage_log");
  EXPECT_TRUE(must(get_ai_usage_latency_failures(store(), 7)).empty());
  EXPECT_FALSE(get_cloud_token_usage_since(store(), 0));
}

}  // namespace
}  // namespace parvix::store
