#include "parvix/pipelines/deal_read_skip.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "parvix/testing/scoped_env.hpp"

namespace parvix::pipelines::deal_read::skip {
namespace {

using testing::ScopedEnv;

constexpr std::int64_t kNow = 1700000000;  // 2023-11-14 22:13:20 UTC
constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kHour = 3600;
const std::string kVersion = "analyst/2026-09-23.1";

Item mail(std::string id, Time at, std::string direction = "incoming", std::string body = "Hello") {
  Item i;
  i.id = std::move(id);
  i.kind = ItemKind::Email;
  i.direction = std::move(direction);
  i.from = "dana@acme.com";
  i.subject = "Re: order form";
  i.body = std::move(body);
  i.at = at;
  return i;
}

Item meeting(std::string id, Time at, std::string source, std::string body) {
  Item i;
  i.id = std::move(id);
  i.kind = ItemKind::Meeting;
  i.source = std::move(source);
  i.body = std::move(body);
  i.at = at;
  return i;
}

Item note(std::string id, Time at) {
  Item i;
  i.id = std::move(id);
  i.kind = ItemKind::Note;
  i.body = "Rep thinks it is fine.";
  i.at = at;
  return i;
}

DealFile deal(std::vector<Item> items) {
  DealFile f;
  f.name = "Acme renewal";
  f.customer = "Acme";
  f.crm = CrmRecord{"Salesforce", "Proposal", "48000", "Lee", "Open", 1704067200, 1699000000};
  f.items = std::move(items);
  return f;
}

TEST(DealReadSkip, ShortHashAndWhatEachPartOfTheSnapshotCovers) {
  EXPECT_EQ(short_hash({"a", "b"}), "f04cdced9736a69d");
  EXPECT_EQ(short_hash({}), "e3b0c44298fc1c14");

  DealFile f = deal({mail("E001", kNow - kDay), note("N001", std::nullopt)});
  const auto s = snapshot(f, "Playbook", kVersion, kNow);
  EXPECT_EQ(s.v, 1u);
  EXPECT_EQ(s.read_at, kNow);
  EXPECT_EQ(s.prompt_version, kVersion);
  EXPECT_EQ(s.method, short_hash({"Playbook"}));
  EXPECT_EQ(s.crm,
            short_hash({"Acme renewal", "Acme", "Salesforce", "Proposal", "48000", "1704067200", "Lee", "Open"}));
  ASSERT_EQ(s.items.size(), 2u);
  EXPECT_EQ(s.items[0], short_hash({"e", std::to_string(kNow - kDay), "incoming", "dana@acme.com", "", "",
                                    "Re: order form", "", "", "Hello"}));
  EXPECT_EQ(s.items[1],
            short_hash({"n", "-9223372036854775808", "", "", "", "", "", "", "", "Rep thinks it is fine."}));

  // Ids and the CRM's last-modified time are not part of it; content and the
  // linked record are.
  DealFile renumbered = f;
  renumbered.items[0].id = "E007";
  renumbered.crm->last_modified = kNow;
  EXPECT_EQ(snapshot(renumbered, "Playbook", kVersion, kNow), s);
  DealFile unlinked = f;
  unlinked.crm.reset();
  EXPECT_EQ(snapshot(unlinked, "Playbook", kVersion, kNow).crm, short_hash({"Acme renewal", "Acme", "no crm"}));
  DealFile undated_close = f;
  undated_close.crm->close_date.reset();
  EXPECT_EQ(
      snapshot(undated_close, "Playbook", kVersion, kNow).crm,
      short_hash({"Acme renewal", "Acme", "Salesforce", "Proposal", "48000", "-9223372036854775808", "Lee", "Open"}));
}

TEST(DealReadSkip, LastContactIsTheNewestCustomerContactNotAfterNowElseTheNewestItem) {
  struct Case {
    const char* name;
    std::vector<Item> items;
    std::int64_t expected;
  };
  const Case cases[] = {
      {"incoming mail, any case",
       {mail("E001", kNow - 5 * kDay, "INCOMING"), mail("E002", kNow - kDay, "outbound")},
       kNow - 5 * kDay},
      {"a future mail is no contact", {mail("E001", kNow - 5 * kDay), mail("E002", kNow + kDay)}, kNow - 5 * kDay},
      {"a meeting counts",
       {mail("E001", kNow - 5 * kDay), meeting("M001", kNow - 2 * kDay, "fathom", "Hi")},
       kNow - 2 * kDay},
      {"a logged Salesforce call counts",
       {mail("E001", kNow - 5 * kDay), meeting("M001", kNow - 2 * kDay, " Salesforce ", "[salesforce call] Dana")},
       kNow - 2 * kDay},
      {"another Salesforce activity does not",
       {mail("E001", kNow - 5 * kDay), meeting("M001", kNow - 2 * kDay, "salesforce", "[Salesforce Task] Dana")},
       kNow - 5 * kDay},
      {"notes never count", {mail("E001", kNow - 5 * kDay), note("N001", kNow - kDay)}, kNow - 5 * kDay},
      {"no contact: the newest item of any kind",
       {mail("E001", kNow - 5 * kDay, "outbound"), note("N001", kNow + kDay)},
       kNow + kDay},
      {"no times at all", {mail("E001", std::nullopt), note("N001", std::nullopt)}, kNoTime},
      {"no items", {}, kNoTime},
  };
  for (const auto& c : cases)
    EXPECT_EQ(snapshot(deal(c.items), "", kVersion, kNow).last_contact_at, c.expected) << c.name;
}

TEST(DealReadSkip, StoredFormKeepsItsKeyOrderAndReadsBackOnlyWhenComplete) {
  ReadSnapshot s;
  s.prompt_version = kVersion;
  s.method = "0011223344556677";
  s.crm = "8899aabbccddeeff";
  s.items = {"0123456789abcdef"};
  s.read_at = kNow;
  const auto json = snapshot_to_json(s);
  EXPECT_EQ(json.dump(),
            R"({"v":1,"read_at":1700000000,"prompt_version":"analyst/2026-09-23.1","method":"0011223344556677",)"
            R"("crm":"8899aabbccddeeff","items":["0123456789abcdef"],"last_contact_at":-9223372036854775808})");
  EXPECT_EQ(snapshot_from_json(core::json::Value::parse(json.dump())), s);

  for (const char* key : {"v", "read_at", "prompt_version", "method", "crm", "items", "last_contact_at"}) {
    auto missing = json;
    missing.erase(key);
    EXPECT_EQ(snapshot_from_json(missing), std::nullopt) << key;
  }
  for (const auto& [key, value] : std::vector<std::pair<std::string, core::json::Value>>{
           {"v", "1"}, {"read_at", 1.5}, {"items", "abc"}, {"last_contact_at", nullptr}, {"method", 7}}) {
    auto wrong = json;
    wrong[key] = value;
    EXPECT_EQ(snapshot_from_json(wrong), std::nullopt) << key;
  }
  EXPECT_EQ(snapshot_from_json(core::json::Value::array()), std::nullopt);
  auto other_version = json;
  other_version["v"] = 2;
  ASSERT_TRUE(snapshot_from_json(other_version));
  EXPECT_EQ(snapshot_from_json(other_version)->v, 2u);
}

TEST(DealReadSkip, KnobsFromTheCallerAndTheEnvironment) {
  struct Case {
    std::optional<std::string> recent;
    std::optional<std::string> step;
    std::int64_t recent_days;
    std::int64_t step_days;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, 30, 7}, {"0", "-2", 30, 7}, {" +5 ", "2", 5, 2}, {"abc", "1.5", 30, 7},
      {"", "99999999999999999", 30, 7},    {"-0", "1", 30, 1}};
  for (const auto& c : cases) {
    ScopedEnv env;
    if (c.recent)
      env.set("PARVIX_DEAL_READ_RECENT_DAYS", *c.recent);
    else
      env.unset("PARVIX_DEAL_READ_RECENT_DAYS");
    if (c.step)
      env.set("PARVIX_DEAL_READ_SILENCE_STEP_DAYS", *c.step);
    else
      env.unset("PARVIX_DEAL_READ_SILENCE_STEP_DAYS");
    const auto k = Knobs::from_env(1209600);
    EXPECT_EQ(k.max_age, 1209600);
    EXPECT_EQ(k.recent, c.recent_days * kDay) << c.recent.value_or("(unset)");
    EXPECT_EQ(k.silence_step, c.step_days * kDay) << c.step.value_or("(unset)");
  }
  EXPECT_EQ(Knobs::from_env(3600).max_age, 86400);
  EXPECT_EQ(Knobs::from_env(-5).max_age, 86400);
}

// A deal read two days ago, its snapshot then, and the deal now.
struct Scenario {
  std::int64_t read_at = kNow - 2 * kDay;
  DealFile before = deal({mail("E001", kNow - 20 * kDay), mail("E002", kNow - 3 * kDay)});
  DealFile after = before;
  std::string playbook_then = "Playbook";
  std::string playbook_now = "Playbook";
  std::string version_now = kVersion;
  std::int64_t now = kNow;
  std::uint32_t v = 1;
  std::int64_t max_age = 14 * kDay;

  std::optional<std::string> decide() const {
    ReadSnapshot previous = snapshot(before, playbook_then, kVersion, read_at);
    previous.v = v;
    const ReadSnapshot current = snapshot(after, playbook_now, version_now, now);
    Knobs knobs{max_age, 30 * kDay, 7 * kDay};
    return skip::decide(previous, after, current, now, knobs);
  }
};

TEST(DealReadSkip, DecideGivesTheFirstReasonThatFires) {
  struct Case {
    const char* name;
    std::function<void(Scenario&)> change;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      {"nothing changed", [](Scenario&) {}, std::nullopt},
      {"older snapshot format", [](Scenario& s) { s.v = 2; }, "the last read predates this check"},
      {"clock set back an hour", [](Scenario& s) { s.now = s.read_at - kHour; }, "last read 0 days ago"},
      {"clock set back two days", [](Scenario& s) { s.now = s.read_at - 2 * kDay - 1; }, "last read -2 days ago"},
      {"too old", [](Scenario& s) { s.read_at = kNow - 15 * kDay; }, "last read 15 days ago"},
      {"exactly the maximum age", [](Scenario& s) { s.read_at = kNow - 14 * kDay; }, "last read 14 days ago"},
      {"new prompt version", [](Scenario& s) { s.version_now = kVersion + "+pending.1"; },
       "the analyst prompt changed"},
      {"new playbook", [](Scenario& s) { s.playbook_now = "Another playbook"; }, "the playbook changed"},
      {"CRM stage moved", [](Scenario& s) { s.after.crm->stage = "Negotiation"; },
       "the deal or its CRM record changed"},
      {"CRM only touched", [](Scenario& s) { s.after.crm->last_modified = kNow; }, std::nullopt},
      {"old mail edited", [](Scenario& s) { s.after.items[0].body = "Hello, edited"; },
       "an item was removed or edited"},
      {"old mail edited and a new one came",
       [](Scenario& s) {
         s.after.items[0].body = "Hello, edited";
         s.after.items.push_back(mail("E003", kNow - kHour));
       },
       "an item was removed or edited"},
      {"item removed", [](Scenario& s) { s.after.items.pop_back(); }, "an item was removed or edited"},
      {"new item 29 days old",
       [](Scenario& s) { s.after.items.insert(s.after.items.begin(), mail("E000", kNow - 29 * kDay, "outbound")); },
       "new item dated 2023-10-16"},
      {"new item 31 days old",
       [](Scenario& s) { s.after.items.insert(s.after.items.begin(), mail("E000", kNow - 31 * kDay, "outbound")); },
       std::nullopt},
      {"new undated item", [](Scenario& s) { s.after.items.insert(s.after.items.begin(), note("N001", std::nullopt)); },
       "new item dated undated"},
  };
  for (const auto& c : cases) {
    Scenario s;
    c.change(s);
    EXPECT_EQ(s.decide(), c.reason) << c.name;
  }
}

TEST(DealReadSkip, SilenceCountsInStepsSinceTheLastContact) {
  struct Case {
    std::int64_t silent_at_read_days;
    std::int64_t silent_now_days;
    std::optional<std::string> reason;
  };
  const Case cases[] = {
      {6, 8, "customer silent 8 days (was 6 at the last read)"},
      {7, 13, std::nullopt},  // one step both times
      {13, 14, "customer silent 14 days (was 13 at the last read)"},
      {0, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    Scenario s;
    s.read_at = kNow - (c.silent_now_days - c.silent_at_read_days) * kDay;
    s.before = deal({mail("E001", kNow - c.silent_now_days * kDay)});
    s.after = s.before;
    EXPECT_EQ(s.decide(), c.reason) << c.silent_at_read_days << "/" << c.silent_now_days;
  }

  // A read that saw no contact and a deal that now has none to count either.
  Scenario empty;
  empty.before = deal({});
  empty.after = empty.before;
  EXPECT_EQ(empty.decide(), std::nullopt);
}

TEST(DealReadSkip, OurOpenCommitmentFiresFromTheMidnightAfterItsDueDay) {
  using state::Commitment;
  const std::int64_t midnight = 1700006400;  // 2023-11-15 00:00 UTC
  const std::int64_t read_at = midnight - 10 * kHour;
  state::DealState read;
  read.commitments = {Commitment{"them", "Dana", "Send the DPA", "2023-11-14", "open", {}, false},
                      Commitment{"us", "Lee", "Security answers", "2023-11-14", "done", {}, false},
                      Commitment{"us", "Lee", "Pricing", "tomorrow", "open", {}, false},
                      Commitment{"us", "Lee", "Reference", " 2023-11-14 ", "open", {}, false}};

  EXPECT_EQ(commitment_came_due(read, read_at, midnight - 1), std::nullopt);
  EXPECT_EQ(commitment_came_due(read, read_at, midnight), "a commitment we owe passed its due date (2023-11-14)");
  EXPECT_EQ(commitment_came_due(read, read_at, midnight + 30 * kDay),
            "a commitment we owe passed its due date (2023-11-14)");
  // Already past due at the last read: that read saw it.
  EXPECT_EQ(commitment_came_due(read, midnight, midnight + kDay), std::nullopt);

  read.commitments.back().due = "2023-02-30";
  EXPECT_EQ(commitment_came_due(read, read_at, midnight + kDay), std::nullopt);
  read.commitments.back().due = "2023-11-14T10:00";
  EXPECT_EQ(commitment_came_due(read, read_at, midnight + kDay), std::nullopt);
  read.commitments.back().owner = "Us";
  read.commitments.back().due = "2023-11-14";
  EXPECT_EQ(commitment_came_due(read, read_at, midnight + kDay), std::nullopt);
}

TEST(DealReadSkip, SkippingIsOnUnlessSwitchedOff) {
  const std::pair<std::optional<std::string>, bool> cases[] = {{std::nullopt, true}, {"no", true}, {"OFF", true},
                                                               {" off ", false},     {"0", false}, {"false", false}};
  for (const auto& [value, on] : cases) {
    ScopedEnv env;
    if (value)
      env.set("PARVIX_DEAL_READ_SKIP_UNCHANGED", *value);
    else
      env.unset("PARVIX_DEAL_READ_SKIP_UNCHANGED");
    EXPECT_EQ(enabled(), on) << value.value_or("(unset)");
  }
}

}  // namespace
}  // namespace parvix::pipelines::deal_read::skip
