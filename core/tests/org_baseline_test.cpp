#include "parvix/core/org_baseline.hpp"

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "parvix/core/files.hpp"
#include "parvix/core/secrets.hpp"
#include "parvix/testing/fake_clock.hpp"
#include "parvix/testing/log_capture.hpp"
#include "parvix/testing/scoped_env.hpp"

namespace parvix::core::org_baseline {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDefaultText = R"({
  "baseline": null,
  "applied_version": 0,
  "source": "default",
  "overridden_fields": [],
  "fetched_at": 0,
  "can_publish": false,
  "org_key_slot": null
})";

std::vector<fs::path> kept_copies(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().filename().string().starts_with("org_baseline.json.unreadable-")) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

fs::perms mode_of(const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; }

OrgBaselineState sample_state() {
  OrgBaselineState s;
  OrgBaseline b;
  b.version = 7;
  b.locked_fields = {"gating_mode", "routing_mode"};
  b.fields.business_type = "legal";
  b.fields.ai_provider = "openai";
  b.fields.ai_model = "gpt-x";
  b.fields.routing_mode = "hybrid";
  b.fields.tier_preset = "balanced";
  b.fields.embeddings_source = "local";
  b.fields.gap_checklist_overrides = std::map<std::string, std::string>{{"budget", "Who signs?"}};
  b.fields.disqualification_signals = std::vector<std::string>{"no budget", "competitor chosen"};
  b.fields.critical_gap_keyword_overrides =
      std::map<std::string, std::vector<std::string>>{{"champion", {"sponsor", "advocate"}}};
  b.fields.scoring_param_overrides = json::Value::parse(R"({"saas":{"decay_half_life_days":30}})");
  b.fields.vocabulary_exclusions = json::Value::parse(R"([{"phrase":"Acme","enabled":true}])");
  b.fields.gating_mode = "sent_allowlist";
  b.fields.sent_allowlist_scope_days = 4'294'967'295u;
  b.fields.sent_allowlist_refresh_policy = "weekly";
  b.fields.sent_allowlist_min_emails = 0;
  b.fields.sent_allowlist_include_subdomains = false;
  b.fields.sent_allowlist_exempt_internal_domains = true;
  b.fields.writing_rules = json::Value::parse(R"({"remove_em_dashes":true})");
  b.fields.cloud_daily_token_budget = -1;
  b.fields.knowledge_base = json::Value::parse(R"({"enabled":false,"folders":[]})");
  b.fields.telemetry_auto_submit = true;
  b.ai_api_key_enc = "c2VhbGVkLWtleS1ieXRlcw==";
  b.ai_api_key_nonce = "AAAAAAAAAAAAAAAA";
  b.ai_provider = "openai";
  b.ai_key_excluded = true;
  b.published_by_email = "admin@example.com";
  s.baseline = std::move(b);
  s.applied_version = 7;
  s.source = std::string(kSourceTenant);
  s.overridden_fields = {"business_type", "ai_model"};
  s.fetched_at = 1'767'225'600;
  s.can_publish = true;
  s.org_key_slot = "ai_provider_openai_api_key";
  return s;
}

TEST(OrgBaseline, NoFileGivesTheDefaultQuietlyAndItSavesAsSevenKeysInOrder) {
  testing::ScopedHome home;
  testing::LogCapture log;
  EXPECT_EQ(load_org_baseline_state(), OrgBaselineState{});
  EXPECT_TRUE(log.lines().empty());
  EXPECT_FALSE(fs::exists(home.app_data_dir())) << "loading creates nothing";

  ASSERT_TRUE(save_org_baseline_state(load_org_baseline_state()));
  const fs::path path = home.app_data_dir() / "org_baseline.json";
  EXPECT_EQ(files::read_file(path), kDefaultText);
  EXPECT_EQ(mode_of(path), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(mode_of(home.app_data_dir()), fs::perms::owner_all);
  EXPECT_EQ(load_org_baseline_state(), OrgBaselineState{});
}

TEST(OrgBaseline, BaselineIsWrittenWithNullsAndAnEmptyFieldsObject) {
  testing::ScopedHome home;
  OrgBaselineState s;
  s.baseline = OrgBaseline{};
  s.baseline->version = 3;
  s.overridden_fields = {"gating_mode"};
  ASSERT_TRUE(save_org_baseline_state(s));
  EXPECT_EQ(files::read_file(home.app_data_dir() / "org_baseline.json"), R"({
  "baseline": {
    "version": 3,
    "locked_fields": [],
    "fields": {},
    "ai_api_key_enc": null,
    "ai_api_key_nonce": null,
    "ai_provider": null,
    "ai_key_excluded": false,
    "published_by_email": null
  },
  "applied_version": 0,
  "source": "default",
  "overridden_fields": [
    "gating_mode"
  ],
  "fetched_at": 0,
  "can_publish": false,
  "org_key_slot": null
})");
  EXPECT_EQ(load_org_baseline_state(), s);
}

TEST(OrgBaseline, FullStateRoundTripsAndFieldsKeepTheirOrder) {
  testing::ScopedHome home;
  const auto s = sample_state();
  ASSERT_TRUE(save_org_baseline_state(s));
  EXPECT_EQ(load_org_baseline_state(), s);

  auto doc = json::Ordered::parse(*files::read_file(home.app_data_dir() / "org_baseline.json"));
  std::vector<std::string> keys;
  for (const auto& [k, v] : doc["baseline"]["fields"].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "business_type", "ai_provider", "ai_model", "routing_mode", "tier_preset",
                      "embeddings_source", "gap_checklist_overrides", "disqualification_signals",
                      "critical_gap_keyword_overrides", "scoring_param_overrides", "vocabulary_exclusions",
                      "gating_mode", "sent_allowlist_scope_days", "sent_allowlist_refresh_policy",
                      "sent_allowlist_min_emails", "sent_allowlist_include_subdomains",
                      "sent_allowlist_exempt_internal_domains", "writing_rules", "cloud_daily_token_budget",
                      "knowledge_base", "telemetry_auto_submit"}));
}

TEST(OrgBaseline, LenientReadingOfMissingNullAndUnknownKeys) {
  testing::ScopedHome home;
  testing::LogCapture log;
  home.write_app_file("org_baseline.json", R"({
    "extra": {"a": [1, 2]},
    "source": "tenant",
    "baseline": {
      "fields": {"gating_mode": null, "ai_model": "m", "knowledge_base": null, "mystery": 1},
      "surprise": true,
      "ai_provider": null
    },
    "overridden_fields": ["Gating_Mode", "gating_mode"]
  }  )"
                                            "\n\t\r ");
  auto s = load_org_baseline_state();
  ASSERT_TRUE(s.baseline);
  EXPECT_EQ(s.source, "tenant");
  EXPECT_EQ(s.baseline->version, 0);
  EXPECT_TRUE(s.baseline->locked_fields.empty());
  OrgBaselineFields expected_fields;
  expected_fields.ai_model = "m";
  EXPECT_EQ(s.baseline->fields, expected_fields) << "nulls read as absent";
  EXPECT_FALSE(s.baseline->ai_provider);
  EXPECT_EQ(s.overridden_fields, (std::vector<std::string>{"Gating_Mode", "gating_mode"}));
  EXPECT_TRUE(log.lines().empty());

  // A null baseline is simply no baseline.
  home.write_app_file("org_baseline.json", R"({"baseline": null, "applied_version": 4})");
  auto s2 = load_org_baseline_state();
  EXPECT_FALSE(s2.baseline);
  EXPECT_EQ(s2.applied_version, 4);

  // Unknown keys are gone after the next save.
  home.write_app_file("org_baseline.json", R"({"zzz": 1, "baseline": {"fields": {"mystery": 2}, "q": 3}})");
  ASSERT_TRUE(save_org_baseline_state(load_org_baseline_state()));
  auto text = *files::read_file(home.app_data_dir() / "org_baseline.json");
  EXPECT_EQ(text.find("zzz"), std::string::npos);
  EXPECT_EQ(text.find("mystery"), std::string::npos);
  EXPECT_EQ(text.find("\"q\""), std::string::npos);
  EXPECT_NE(text.find("\"fields\": {}"), std::string::npos);
  EXPECT_TRUE(kept_copies(home.app_data_dir()).empty());
}

TEST(OrgBaseline, UnreadableFileGivesTheDefaultButIsKeptAndReported) {
  const std::string bad_files[] = {
      R"({"source": null})",
      R"({"baseline": {"fields": {"sent_allowlist_scope_days": -1}}})",
      R"({"baseline": {"fields": {"sent_allowlist_scope_days": 4294967296}}})",
      R"({"source": "tenant", "source": "default"})",
      R"({"baseline": {"version": 1, "version": 2}})",
      R"({"baseline": {"fields": {"ai_model": "a", "ai_model": "b"}}})",
      R"({"applied_version": 1} x)",
      R"({"applied_version": 1}{})",
      R"({"baseline": {"version": null}})",
      R"({"baseline": {"locked_fields": null}})",
      R"({"baseline": {"fields": null}})",
      R"({"baseline": {"ai_key_excluded": null}})",
      R"({"can_publish": null})",
      R"({"overridden_fields": null})",
      R"({"applied_version": 45.0})",
      R"({"overridden_fields": "gating_mode"})",
      R"({"baseline": {"fields": {"gap_checklist_overrides": {"a": 1}}}})",
      R"({"baseline": {"fields": {"telemetry_auto_submit": "yes"}}})",
      R"([])",
      "",
      "{\"source\": \"\xff\"}",
  };
  for (const auto& bad : bad_files) {
    SCOPED_TRACE(bad);
    testing::ScopedHome home;
    testing::LogCapture log;
    testing::FakeClock clock(1'700'000'000);
    auto path = home.write_app_file("org_baseline.json", bad);

    EXPECT_EQ(load_org_baseline_state(clock), OrgBaselineState{});
    EXPECT_TRUE(log.contains(spdlog::level::warn, "OrgBaseline: "));
    auto copies = kept_copies(home.app_data_dir());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].filename(), "org_baseline.json.unreadable-1700000000");
    EXPECT_EQ(files::read_file(copies[0]), bad);
    EXPECT_EQ(mode_of(copies[0]), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(files::read_file(path), bad) << "loading leaves the file alone";

    // Reading the same text again keeps no second copy; saving replaces the file.
    clock.set_unix_seconds(1'700'000'100);
    EXPECT_EQ(load_org_baseline_state(clock), OrgBaselineState{});
    ASSERT_TRUE(save_org_baseline_state(OrgBaselineState{}, clock));
    EXPECT_EQ(kept_copies(home.app_data_dir()).size(), 1u);
    EXPECT_EQ(files::read_file(path), kDefaultText);
  }
}

TEST(OrgBaseline, SavingOverAnUnreadableFileKeepsItFirst) {
  testing::ScopedHome home;
  testing::LogCapture log;
  testing::FakeClock clock(1'700'000'000);
  home.write_app_file("org_baseline.json", R"({"source": "tenant", "can_publish": tru)");
  ASSERT_TRUE(save_org_baseline_state(sample_state(), clock));  // never loaded before
  auto copies = kept_copies(home.app_data_dir());
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(files::read_file(copies[0]), R"({"source": "tenant", "can_publish": tru)");
  EXPECT_EQ(load_org_baseline_state(clock), sample_state());

  // A different broken text in the same second gets its own copy.
  home.write_app_file("org_baseline.json", "{");
  EXPECT_EQ(load_org_baseline_state(clock), OrgBaselineState{});
  copies = kept_copies(home.app_data_dir());
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[1].filename(), "org_baseline.json.unreadable-1700000000-1");
  EXPECT_EQ(files::read_file(copies[1]), "{");
}

TEST(OrgBaseline, SaveRefusesToReplaceAnUnreadableFileItCannotKeep) {
  testing::ScopedHome home;
  testing::LogCapture log;
  const std::string broken = "{" + std::string(16 * 1024, 'x');
  auto path = home.write_app_file("org_baseline.json", broken);
  // Files may grow to 4 KiB only: enough for the new state, too little for the
  // copy of the broken one (this binds root too, unlike folder permissions).
  struct rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  struct rlimit small = old_limit;
  small.rlim_cur = 4096;
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto r = save_org_baseline_state(OrgBaselineState{});
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, std::strerror(EFBIG));
  EXPECT_EQ(files::read_file(path), broken);
  EXPECT_TRUE(log.contains(spdlog::level::warn, "keeping a copy failed"));
}

TEST(OrgBaseline, WarningsNeverRepeatTheFileText) {
  // The file carries the sealed organisation key; a broken file must not put any
  // of it into the log.
  constexpr std::string_view kSealed = "U0VBTEVELUtFWS1CWVRFUw";
  const std::string bad_files[] = {
      fmt::format(R"({{"baseline": {{"ai_api_key_enc": "{})", kSealed),  // cut off mid-string
      fmt::format(R"({{"baseline": {{"version": "{}"}}}})", kSealed),
      fmt::format(R"({{"baseline": {{"ai_api_key_enc": "{}", "version": "{}"}}}})", kSealed, kSealed),
  };
  for (const auto& bad : bad_files) {
    SCOPED_TRACE(bad);
    testing::ScopedHome home;
    testing::LogCapture log;
    home.write_app_file("org_baseline.json", bad);
    EXPECT_EQ(load_org_baseline_state(), OrgBaselineState{});
    ASSERT_TRUE(log.contains(spdlog::level::warn, "could not be read"));
    for (const auto& line : log.lines()) EXPECT_EQ(line.text.find(kSealed), std::string::npos) << line.text;
  }
}

TEST(OrgBaseline, NonRegularFileGivesDefaultAndSaveReportsTheSystemError) {
  testing::ScopedHome home;
  testing::LogCapture log;
  fs::create_directories(home.app_data_dir() / "org_baseline.json");
  EXPECT_EQ(load_org_baseline_state(), OrgBaselineState{});
  EXPECT_TRUE(kept_copies(home.app_data_dir()).empty());
  auto r = save_org_baseline_state(OrgBaselineState{});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, std::strerror(EISDIR));
}

TEST(OrgBaseline, ReadersRacingAWriterNeverSeeHalfAFile) {
  testing::ScopedHome home;
  testing::LogCapture log;
  auto a = sample_state();
  a.baseline->fields.disqualification_signals = std::vector<std::string>(2000, "a fairly long signal text");
  auto b = OrgBaselineState{};
  b.applied_version = 1;
  ASSERT_TRUE(save_org_baseline_state(a));

  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done) {
      auto s = load_org_baseline_state();
      if (!(s == a || s == b)) ++torn;
    }
  });
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(save_org_baseline_state(i % 2 ? a : b));
  done = true;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_TRUE(kept_copies(home.app_data_dir()).empty());
}

TEST(OrgBaseline, FieldsReadFromTextAndBytesAlike) {
  const std::string text = R"({"ai_provider": "anthropic", "cloud_daily_token_budget": 5, "x": null})";
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  auto from_text = read_org_baseline_fields(text);
  auto from_bytes = read_org_baseline_fields(std::span<const std::uint8_t>(bytes));
  ASSERT_TRUE(from_text);
  ASSERT_TRUE(from_bytes);
  EXPECT_EQ(*from_text, *from_bytes);
  EXPECT_EQ(from_text->ai_provider, "anthropic");
  EXPECT_EQ(from_text->cloud_daily_token_budget, 5);

  EXPECT_EQ(json::to_compact(OrgBaselineFields{}), "{}");

  const std::string broken = "{\n  \"ai_model\": \"m\",\n  oops\n}";
  auto e1 = read_org_baseline_fields(broken);
  auto e2 = read_org_baseline_fields(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(broken.data()), broken.size()));
  ASSERT_FALSE(e1);
  ASSERT_FALSE(e2);
  EXPECT_EQ(e1.error().message, e2.error().message);
  EXPECT_NE(e1.error().message.find("line 3, column"), std::string::npos) << e1.error().message;

  auto dup = read_org_baseline_fields(R"({"gating_mode": "rules", "gating_mode": "rules"})");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message, "duplicate field `gating_mode`");
}

TEST(OrgBaseline, MarkFieldOverridden) {
  OrgBaselineState s;
  mark_field_overridden(s, "gating_mode");  // no baseline: recorded
  mark_field_overridden(s, "gating_mode");  // once only
  mark_field_overridden(s, "Gating_Mode");  // case matters
  EXPECT_EQ(s.overridden_fields, (std::vector<std::string>{"gating_mode", "Gating_Mode"}));

  s.baseline = OrgBaseline{};
  s.baseline->locked_fields = {"routing_mode"};
  mark_field_overridden(s, "routing_mode");  // locked: nothing
  mark_field_overridden(s, "Routing_Mode");  // not the locked name
  mark_field_overridden(s, "tier_preset");
  EXPECT_EQ(s.overridden_fields,
            (std::vector<std::string>{"gating_mode", "Gating_Mode", "Routing_Mode", "tier_preset"}));
}

TEST(OrgBaseline, ProviderKeyTextsAndSlots) {
  struct Case {
    AiProvider provider;
    const char* key;
  };
  const Case cases[] = {
      {AiProvider::OpenAi, "openai"},           {AiProvider::Anthropic, "anthropic"},
      {AiProvider::AzureOpenAi, "azureopenai"}, {AiProvider::Ollama, "ollama"},
      {AiProvider::GoogleGemini, "googlegemini"}, {AiProvider::LlamaCpp, "llamacpp"},
      {AiProvider::FoundryLocal, "foundrylocal"}, {AiProvider::Jorv, "jorv"},
      {AiProvider::Embedded, "embedded"},       {AiProvider::AmdLemonade, "amdlemonade"},
  };
  for (const auto& c : cases) {
    const auto word = json::enum_word(c.provider);
    const auto camel = json::enum_display(c.provider);
    EXPECT_EQ(canonical_provider_key(word), c.key) << word;
    EXPECT_EQ(canonical_provider_key(camel), c.key) << camel;
    EXPECT_EQ(ai_provider_secret_slot(word), fmt::format("ai_provider_{}_api_key", c.key));
    EXPECT_EQ(ai_provider_secret_slot(camel), ai_provider_secret_slot(word));
  }
  EXPECT_EQ(canonical_provider_key("Azure OpenAI"), "azureopenai");
  EXPECT_EQ(canonical_provider_key("llama.cpp"), "llamacpp");
  EXPECT_EQ(canonical_provider_key("Gémini-2 Flash_X"), "gmini2flashx") << "non-ASCII letters drop out";
  EXPECT_EQ(canonical_provider_key(""), "");
  EXPECT_EQ(canonical_provider_key(" _-.ü "), "");
  EXPECT_EQ(ai_provider_secret_slot(""), "ai_provider__api_key");
  EXPECT_EQ(ai_provider_secret_slot("--"), "ai_provider__api_key");
}

TEST(OrgBaseline, KeySourceForProvider) {
  OrgBaselineState none;
  OrgBaselineState org;
  org.org_key_slot = "ai_provider_openai_api_key";
  struct Case {
    const char* name;
    std::string_view without_org_key;
    std::string_view with_openai_org_key;
  };
  const Case cases[] = {
      {"jorv", "jorv", "jorv"},
      {"JORV", "jorv", "jorv"},
      {"  Jorv\t", "jorv", "jorv"},
      {"\u3000jorv\u00a0", "jorv", "jorv"},
      {"jo-rv", "jorv", "jorv"},
      {"j_o r-v", "jorv", "jorv"},
      {"Jorv Cloud", "jorv", "jorv"},
      {"jorvx", "jorv", "jorv"},
      {"jor", "user", "user"},
      {"jo.rv", "user", "user"},
      {"Open AI", "user", "org"},
      {"open_ai", "user", "org"},
      {"OpenAi", "user", "org"},
      {"anthropic", "user", "user"},
      {"ollama", "user", "user"},
      {"", "user", "user"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(key_source_for_provider(none, c.name), c.without_org_key) << c.name;
    EXPECT_EQ(key_source_for_provider(org, c.name), c.with_openai_org_key) << c.name;
  }
  OrgBaselineState anthropic_org;
  anthropic_org.org_key_slot = "ai_provider_anthropic_api_key";
  EXPECT_EQ(key_source_for_provider(anthropic_org, "Anthropic"), "org");
  EXPECT_EQ(key_source_for_provider(anthropic_org, "open_ai"), "user");
}

// Registers a store for the test and puts the previous one back.
class RegisteredStore {
 public:
  explicit RegisteredStore(std::shared_ptr<const secrets::SecretReader> reader)
      : previous_(secrets::set_secret_reader(std::move(reader))) {}
  ~RegisteredStore() { secrets::set_secret_reader(previous_); }

 private:
  std::shared_ptr<const secrets::SecretReader> previous_;
};

// A store that counts its reads and can be made to fail.
class CountingStore final : public secrets::SecretReader {
 public:
  CoreResult<std::optional<std::string>> get_secret(std::string_view name) const override {
    ++reads;
    if (fail) return core_error(CoreErrorKind::Io, "poisoned lock: another task failed inside");
    return inner.get_secret(name);
  }
  secrets::InMemorySecretStore inner;
  bool fail = false;
  mutable std::atomic<int> reads{0};
};

TEST(OrgBaseline, ProviderApiKeyOrSecret) {
  constexpr std::string_view kKey = "sk-live-0123456789abcdef";
  testing::LogCapture log;
  auto store = std::make_shared<CountingStore>();
  store->inner.set("ai_provider_azureopenai_api_key", std::string(kKey));
  store->inner.set("ai_provider_anthropic_api_key", "");
  RegisteredStore reg(store);

  // A known key wins, even an empty one, and the store is not read.
  EXPECT_EQ(provider_api_key_or_secret(std::string(""), AiProvider::AzureOpenAi), "");
  EXPECT_EQ(provider_api_key_or_secret(std::string("mine"), AiProvider::AzureOpenAi), "mine");
  EXPECT_EQ(store->reads, 0);

  EXPECT_EQ(provider_api_key_or_secret(std::nullopt, AiProvider::AzureOpenAi), kKey);
  EXPECT_EQ(provider_api_key_or_secret(std::nullopt, AiProvider::Anthropic), "");
  EXPECT_EQ(provider_api_key_or_secret(std::nullopt, AiProvider::OpenAi), std::nullopt);
  EXPECT_EQ(store->reads, 3);

  store->fail = true;
  EXPECT_EQ(provider_api_key_or_secret(std::nullopt, AiProvider::AzureOpenAi), std::nullopt);
  EXPECT_TRUE(log.contains(spdlog::level::warn, "ai_provider_azureopenai_api_key"));

  {
    RegisteredStore nothing(nullptr);
    EXPECT_EQ(provider_api_key_or_secret(std::nullopt, AiProvider::AzureOpenAi), std::nullopt);
  }
  for (const auto& line : log.lines()) EXPECT_EQ(line.text.find(kKey), std::string::npos) << line.text;
}

}  // namespace
}  // namespace parvix::core::org_baseline
