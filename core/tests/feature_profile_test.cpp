#include "parvix/core/feature_profile.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "parvix/core/files.hpp"
#include "parvix/testing/log_capture.hpp"
#include "parvix/testing/scoped_env.hpp"

namespace parvix::core {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> kept_copies(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().filename().string().rfind("feature_profile.json.unreadable-", 0) == 0) out.push_back(e.path());
  return out;
}

void expect_default(const FeatureProfileState& s) {
  EXPECT_EQ(s.profile, FeatureProfile::Full);
  EXPECT_FALSE(s.locked);
  EXPECT_EQ(s.source, "default");
  EXPECT_EQ(s.fetched_at, 0);
  EXPECT_FALSE(s.device_user_email);
  EXPECT_FALSE(s.options.email_filing_enabled);
  EXPECT_TRUE(s.options.user_allowlist.empty());
  EXPECT_EQ(s.options.multi_opp_policy, MultiOppPolicy::TagAll);
  EXPECT_FALSE(s.options.max_total_uploads);
  EXPECT_FALSE(s.options.max_uploads_per_opportunity);
  EXPECT_FALSE(s.options.file_emails_received_after);
}

FeatureProfileState sample_state() {
  FeatureProfileState s;
  s.profile = FeatureProfile::EmailFiling;
  s.locked = true;
  s.options.email_filing_enabled = true;
  s.options.user_allowlist = {"a@x.com", "b@x.com"};
  s.options.multi_opp_policy = MultiOppPolicy::MostRecentOpen;
  s.options.knowledge_graph_enabled = true;
  s.options.file_emails_received_after = 1'700'000'000;
  s.options.allowed_opportunity_ids = {"006000000000001AAA"};
  s.options.max_total_uploads = 0;
  s.source = "tenant_policy";
  s.fetched_at = 1'767'225'600;
  s.device_user_email = "a@x.com";
  return s;
}

TEST(FeatureProfile, NoFileGivesDefaultState) {
  testing::ScopedHome home;
  testing::ScopedEnv env;
  env.unset("PARVIX_FEATURE_PROFILE");
  expect_default(load_feature_profile_state());
  expect_default(resolve_feature_profile_state());
  EXPECT_EQ(resolve_feature_profile(), FeatureProfile::Full);
}

TEST(FeatureProfile, WrittenFormIsPrettyInDeclarationOrder) {
  FeatureProfileState s;
  s.options.max_uploads_per_opportunity = 7;
  EXPECT_EQ(json::to_compact(s),
            R"({"profile":"full","locked":false,"options":{"email_filing_enabled":false,"user_allowlist":[],)"
            R"("multi_opp_policy":"tag_all","rag_enabled":false,"knowledge_graph_enabled":false,)"
            R"("knowledge_graph_user_allowlist":[],"debug_collection_enabled":false,)"
            R"("debug_collection_user_allowlist":[],"upload_live":false,"file_emails_received_after":null,)"
            R"("allowed_opportunity_ids":[],"max_total_uploads":null,"max_uploads_per_opportunity":7},)"
            R"("source":"default","fetched_at":0,"device_user_email":null})");
  // The saved form is the same document, pretty with two spaces, keys in the same order.
  const std::string pretty = json::to_pretty(s);
  EXPECT_EQ(pretty, json::Ordered::parse(json::to_compact(s)).dump(2));
  EXPECT_TRUE(pretty.starts_with("{\n  \"profile\": \"full\",\n  \"locked\": false,\n  \"options\": {\n    "
                                 "\"email_filing_enabled\": false,\n"))
      << pretty;
}

TEST(FeatureProfile, SaveWritesAtomicallyAndRoundTrips) {
  testing::ScopedHome home;
  const fs::path dir = home.app_data_dir();
  ASSERT_FALSE(fs::exists(dir));
  const auto s = sample_state();
  ASSERT_TRUE(save_feature_profile_state(s));

  const fs::path file = dir / "feature_profile.json";
  struct stat st{};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  auto text = files::read_file(file);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->rfind("{\n  \"profile\": \"email_filing\",\n  \"locked\": true,\n  \"options\": {\n", 0), 0u) << *text;
  EXPECT_EQ(text->back(), '}');
  // Nothing but the file itself is left behind (no temp file).
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);

  EXPECT_EQ(load_feature_profile_state(), s);
}

TEST(FeatureProfile, SaveReportsTheOperatingSystemText) {
  testing::ScopedHome home;
  // A folder where the file should be makes the rename fail.
  fs::create_directories(home.app_data_dir() / "feature_profile.json" / "x");
  auto r = save_feature_profile_state(sample_state());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Is a directory");
}

TEST(FeatureProfile, FileContents) {
  testing::ScopedHome home;
  home.write_app_file("feature_profile.json", "{}");
  expect_default(load_feature_profile_state());

  home.write_app_file("feature_profile.json", R"( {"profile":"email_filing","extra":[1,2],"options":{"max_total_uploads":3}} )");
  auto s = load_feature_profile_state();
  EXPECT_EQ(s.profile, FeatureProfile::EmailFiling);
  EXPECT_EQ(s.options.max_total_uploads, 3u);
  EXPECT_EQ(s.source, "default");
}

TEST(FeatureProfile, UnreadableFileGivesDefaultAndIsKept) {
  const char* bad_texts[] = {
      R"({"profile":"full","profile":"full"})",
      R"({"profile":"Email_filing"})",
      R"({"options":{"max_total_uploads":-1}})",
      R"({"options":{"max_uploads_per_opportunity":1.5}})",
      R"({"options":{"multi_opp_policy":"Tag_all"}})",
      R"({"fetched_at":"1"})",
      R"({"locked":false} x)",
      "{\"source\":\"\xff\"}",
  };
  for (const char* bad : bad_texts) {
    SCOPED_TRACE(bad);
    testing::ScopedHome home;
    testing::LogCapture log;
    home.write_app_file("feature_profile.json", bad);
    expect_default(load_feature_profile_state());
    EXPECT_TRUE(log.contains(spdlog::level::warn, "feature_profile.json does not read"));
    auto copies = kept_copies(home.app_data_dir());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(files::read_file(copies[0]), std::string(bad));

    // The same broken file read again is neither copied nor warned about again.
    expect_default(resolve_feature_profile_state());
    EXPECT_EQ(kept_copies(home.app_data_dir()).size(), 1u);
    EXPECT_EQ(log.count("does not read"), 1u);
  }
}

TEST(FeatureProfile, SaveKeepsAnUnreadableFileBeforeReplacingIt) {
  testing::ScopedHome home;
  home.write_app_file("feature_profile.json", "{\"profile\":");
  ASSERT_TRUE(save_feature_profile_state(sample_state()));
  auto copies = kept_copies(home.app_data_dir());
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(files::read_file(copies[0]), "{\"profile\":");
  EXPECT_EQ(load_feature_profile_state(), sample_state());
}

TEST(FeatureProfile, EnvironmentOverride) {
  testing::ScopedHome home;
  testing::ScopedEnv env;
  FeatureProfileState stored;
  stored.source = "local";
  stored.locked = true;
  ASSERT_TRUE(save_feature_profile_state(stored));

  env.set("PARVIX_FEATURE_PROFILE", " EMAIL_Filing ");
  auto s = resolve_feature_profile_state();
  EXPECT_EQ(s.profile, FeatureProfile::EmailFiling);
  EXPECT_EQ(s.source, "env");
  EXPECT_TRUE(s.locked);
  EXPECT_EQ(resolve_feature_profile(), FeatureProfile::EmailFiling);
  // The override lives only in the resolved copy.
  EXPECT_EQ(load_feature_profile_state().source, "local");

  stored.profile = FeatureProfile::EmailFiling;
  ASSERT_TRUE(save_feature_profile_state(stored));
  env.set("PARVIX_FEATURE_PROFILE", "basic");
  s = resolve_feature_profile_state();
  EXPECT_EQ(s.profile, FeatureProfile::Full);
  EXPECT_EQ(s.source, "env");
  EXPECT_EQ(resolve_feature_profile(), FeatureProfile::Full);

  env.set("PARVIX_FEATURE_PROFILE", " \t\u3000");
  s = resolve_feature_profile_state();
  EXPECT_EQ(s.profile, FeatureProfile::EmailFiling);
  EXPECT_EQ(s.source, "local");
  EXPECT_EQ(resolve_feature_profile(), FeatureProfile::EmailFiling);
}

TEST(FeatureProfile, PushedPolicyMerge) {
  testing::ScopedEnv env;
  env.unset("PARVIX_TENANT_FILING_POLICY_WINS");
  FeatureProfileState current;
  current.profile = FeatureProfile::Full;
  current.source = "local";
  current.fetched_at = 10;
  current.device_user_email = "me@x.com";

  FeatureProfileState pushed = sample_state();
  pushed.locked = false;
  pushed.device_user_email = "other@x.com";

  auto merged = apply_pushed_policy(current, pushed);
  EXPECT_EQ(merged.profile, FeatureProfile::Full);
  EXPECT_FALSE(merged.locked);
  EXPECT_EQ(merged.source, "local");
  EXPECT_EQ(merged.options, pushed.options);
  EXPECT_EQ(merged.fetched_at, pushed.fetched_at);
  EXPECT_EQ(merged.device_user_email, "me@x.com");

  env.set("PARVIX_TENANT_FILING_POLICY_WINS", " OFF");
  EXPECT_EQ(apply_pushed_policy(current, pushed), current);
  env.set("PARVIX_TENANT_FILING_POLICY_WINS", "no");
  EXPECT_EQ(apply_pushed_policy(current, pushed).options, pushed.options);

  // A locked push, or any push over a state that is not exactly "local", wins whole.
  auto expect_pushed_whole = [&](const FeatureProfileState& cur, const FeatureProfileState& push) {
    auto m = apply_pushed_policy(cur, push);
    FeatureProfileState want = push;
    want.device_user_email = cur.device_user_email;
    EXPECT_EQ(m, want);
  };
  env.set("PARVIX_TENANT_FILING_POLICY_WINS", "off");
  FeatureProfileState locked_push = pushed;
  locked_push.locked = true;
  expect_pushed_whole(current, locked_push);
  for (const char* source : {"Local", "enrollment", "default"}) {
    SCOPED_TRACE(source);
    current.source = source;
    expect_pushed_whole(current, pushed);
  }
}

TEST(FeatureProfile, PolicyDiffers) {
  auto a = sample_state();
  auto b = a;
  b.fetched_at += 100;
  EXPECT_FALSE(policy_differs(a, b));
  b.options.user_allowlist.push_back("c@x.com");
  EXPECT_TRUE(policy_differs(a, b));
  b = a;
  b.options.max_total_uploads.reset();  // absent differs from 0
  EXPECT_TRUE(policy_differs(a, b));
  b = a;
  b.device_user_email.reset();
  EXPECT_TRUE(policy_differs(a, b));
  b = a;
  b.source = "local";
  EXPECT_TRUE(policy_differs(a, b));
}

TEST(FeatureProfile, FilingAllowedForUser) {
  const std::vector<std::string> none;
  const std::vector<std::string> pilot = {"  Alice@Example.COM ", "bob@x.com"};
  EXPECT_TRUE(filing_allowed_for_user(none, std::nullopt));
  EXPECT_FALSE(filing_allowed_for_user(pilot, std::nullopt));
  EXPECT_FALSE(filing_allowed_for_user(pilot, "   "));
  EXPECT_TRUE(filing_allowed_for_user(pilot, "alice@example.com"));
  EXPECT_TRUE(filing_allowed_for_user(pilot, "\tBOB@X.COM\u00a0"));
  EXPECT_FALSE(filing_allowed_for_user(pilot, "carol@x.com"));
  // Only ASCII letters fold: a non-ASCII capital does not match its small form.
  EXPECT_FALSE(filing_allowed_for_user({"\u00e9@x.com"}, "\u00c9@x.com"));
}

TEST(FeatureProfile, KnowledgeGraphRule) {
  FeatureProfileState full;
  FeatureProfileState filing;
  filing.profile = FeatureProfile::EmailFiling;
  filing.device_user_email = "a@x.com";
  filing.options.knowledge_graph_user_allowlist = {"a@x.com"};

  EXPECT_TRUE(knowledge_graph_allowed_with_override(std::nullopt, full));
  EXPECT_FALSE(knowledge_graph_allowed_with_override("yes", filing));  // allow-listed but not enabled
  EXPECT_TRUE(knowledge_graph_allowed_with_override(" ON ", filing));
  EXPECT_FALSE(knowledge_graph_allowed_with_override("False", full));
  EXPECT_TRUE(knowledge_graph_allowed_with_override("", full));

  filing.options.knowledge_graph_enabled = true;
  EXPECT_TRUE(knowledge_graph_allowed_with_override(std::nullopt, filing));
  filing.device_user_email = "b@x.com";
  EXPECT_FALSE(knowledge_graph_allowed_with_override(std::nullopt, filing));
  filing.options.knowledge_graph_user_allowlist.clear();
  EXPECT_TRUE(knowledge_graph_allowed_with_override(std::nullopt, filing));

  testing::ScopedEnv env;
  env.set("PARVIX_FORCE_KNOWLEDGE_GRAPH", "0");
  EXPECT_FALSE(knowledge_graph_allowed(full));
  env.set("PARVIX_FORCE_KNOWLEDGE_GRAPH", "no");
  EXPECT_TRUE(knowledge_graph_allowed(full));
  filing.options.knowledge_graph_enabled = false;
  EXPECT_FALSE(knowledge_graph_allowed(filing));
  env.set("PARVIX_FORCE_KNOWLEDGE_GRAPH", "TRUE");
  EXPECT_TRUE(knowledge_graph_allowed(filing));
}

TEST(FeatureProfile, OpportunityIds) {
  EXPECT_EQ(normalize_salesforce_id("  006Ab00000XyZ12AAA \n"), "006Ab00000XyZ12");
  EXPECT_EQ(normalize_salesforce_id("006abc"), "006abc");
  EXPECT_EQ(normalize_salesforce_id("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"),
            "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9");

  const std::vector<std::string> allowed = {"006Ab00000XyZ12AAA"};
  EXPECT_TRUE(allowlist_permits_opportunity(allowed, "006Ab00000XyZ12"));
  EXPECT_TRUE(allowlist_permits_opportunity(allowed, "006Ab00000XyZ12QQQ"));
  EXPECT_FALSE(allowlist_permits_opportunity(allowed, "006ab00000xyz12"));
  EXPECT_FALSE(allowlist_permits_opportunity(allowed, "   "));
  EXPECT_TRUE(allowlist_permits_opportunity({}, "   "));
}

TEST(FeatureProfile, MachineSwitches) {
  testing::ScopedEnv env;
  struct Case {
    std::optional<const char*> value;
    bool filing_killed;
    bool tenant_wins;
  };
  const Case cases[] = {
      {std::nullopt, false, true}, {"", false, true},    {"FALSE", true, false}, {" 0 ", true, false},
      {"Off", true, false},        {"no", false, true},  {"1", false, true},     {"whatever", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("<unset>"));
    if (c.value) {
      env.set("PARVIX_EMAIL_FILING", *c.value);
      env.set("PARVIX_TENANT_FILING_POLICY_WINS", *c.value);
    } else {
      env.unset("PARVIX_EMAIL_FILING");
      env.unset("PARVIX_TENANT_FILING_POLICY_WINS");
    }
    EXPECT_EQ(email_filing_killed_by_env(), c.filing_killed);
    EXPECT_EQ(tenant_filing_policy_wins(), c.tenant_wins);
  }
}

}  // namespace
}  // namespace parvix::core
