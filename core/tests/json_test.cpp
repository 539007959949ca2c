#include "parvix/core/json.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "parvix/core/org_baseline.hpp"
#include "parvix/core/prompt_rules.hpp"

namespace parvix::core::json {
namespace {

struct Sample {
  std::string name;
  std::uint32_t count = 7;
  std::optional<std::int64_t> when;
  double ratio = 0.5;
  std::vector<std::string> tags;
  Value extra;

  static constexpr std::string_view json_name = "Sample";
  void read_json(ObjectReader& r) {
    r.required("name", name)
        .defaulted("count", count)
        .optional("when", when)
        .defaulted("ratio", ratio)
        .defaulted("tags", tags)
        .defaulted("extra", extra);
  }
  void write_json(ObjectWriter& w) const {
    w.field("name", name).field("count", count).field("when", when).field("ratio", ratio).field("tags", tags);
  }
};

std::string error_of(std::string_view text) {
  auto r = from_text<Sample>(text);
  return r ? std::string("<ok>") : r.error().message;
}

TEST(StrictJson, ReadsWithDefaultsAndIgnoresUnknownKeys) {
  auto r = from_text<Sample>(R"({"zzz": [1,2], "name": "a", "when": null})");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->name, "a");
  EXPECT_EQ(r->count, 7u);
  EXPECT_FALSE(r->when);
  EXPECT_EQ(r->ratio, 0.5);
}

TEST(StrictJson, RejectsBadRecords) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {R"({})", "missing field `name`"},
      {R"({"name":"a","count":1,"count":2})", "duplicate field `count`"},
      {R"({"name":"a","count":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"name":"a","count":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"name":"a","count":45.0})", "invalid type: floating point `45.0`, expected u32"},
      {R"({"name":"a","count":"5"})", "invalid type: string \"5\", expected u32"},
      {R"({"name":null})", "invalid type: null, expected a string"},
      {R"([1])", "invalid type: sequence, expected struct Sample"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

TEST(StrictJson, AcceptsLargestValueAndIgnoresRepeatedUnknownKeys) {
  auto r = from_text<Sample>(R"({"name":"a","count":4294967295,"x":1,"x":2})");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->count, 4294967295u);
}

TEST(StrictJson, WholeTextMustBeOneDocument) {
  EXPECT_TRUE(parse("  {\"a\":1}\n\t "));
  EXPECT_FALSE(parse("{\"a\":1} x"));
  EXPECT_FALSE(parse("{\"a\":1}{\"a\":2}"));
  EXPECT_FALSE(parse(""));
  EXPECT_FALSE(parse("{\"a\":\"\xff\"}"));
}

std::string nested(std::size_t depth, std::string_view inner = "1") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

// Texts from outside (a baseline from the cloud service, stored rules) must
// fail cleanly, whatever reads them.
TEST(StrictJson, HostileTextsAreRefusedByEveryReader) {
  using namespace std::string_literals;
  struct Case {
    std::string name, text;
  };
  const std::vector<Case> cases = {
      {"deep free-form value", R"({"name":"a","extra":)" + nested(200000) + "}"},
      {"deep objects", [] {
         std::string t;
         for (int i = 0; i < 100000; ++i) t += R"({"a":)";
         return t + "1" + std::string(100000, '}');
       }()},
      {"one level too deep", nested(kMaxDepth + 1)},
      {"NUL after a number", "123\0"s},
      {"NUL then text after an object", "{\"a\":1}\0{\"b\":2}"s},
      {"NUL inside a value", "{\"a\":\0}"s},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(parse(c.text)) << c.name;
    EXPECT_FALSE(from_text<Value>(c.text)) << c.name;
  }
  auto deep = parse(nested(kMaxDepth + 1));
  ASSERT_FALSE(deep);
  EXPECT_NE(deep.error().message.find("recursion limit"), std::string::npos) << deep.error().message;
  auto nul = parse("123\0"s);
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().message, "invalid character NUL at line 1 column 4");
  EXPECT_TRUE(parse(nested(kMaxDepth)));

  auto baseline = org_baseline::read_org_baseline_fields(R"({"scoring_param_overrides":)" + nested(200000) + "}");
  EXPECT_FALSE(baseline);
  EXPECT_FALSE(org_baseline::read_org_baseline_fields("{\"ai_model\":\"m\"}\0garbage"s));
  PromptRule rule;
  rule.rule_id = "r";
  rule.action_params = Value::object();
  const std::string written = to_compact(rule);
  const std::string slot = R"("action_params":{})";
  auto with_params = [&](const std::string& params) {
    std::string t = written;
    return t.replace(t.find(slot), slot.size(), R"("action_params":)" + params);
  };
  EXPECT_FALSE(from_text<PromptRule>(with_params(nested(100000, "{}"))));
  auto fits = from_text<PromptRule>(with_params(nested(kMaxDepth - 2, "{}")));
  ASSERT_TRUE(fits) << fits.error().message;
  PromptRule copy = *fits;
  EXPECT_EQ(to_compact(copy), with_params(nested(kMaxDepth - 2, "{}")));
}

TEST(StrictJson, FreeFormValuesKeepTheLastOfRepeatedKeysAndTheirOrder) {
  auto v = from_text<Value>(R"({"z":0,"a":1,"m":{"b":2,"a":0,"b":3},"a":{"y":1,"x":2}})");
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)["m"]["b"], 3);
  // A repeated key keeps its first place and its last value.
  EXPECT_EQ(dump_compact(*v), R"({"z":0,"a":{"y":1,"x":2},"m":{"b":3,"a":0}})");
}

struct Outer {
  Sample inner;
  static constexpr std::string_view json_name = "Outer";
  void read_json(ObjectReader& r) { r.required("inner", inner); }
};

TEST(StrictJson, DuplicatesInNestedRecordsAreCaughtPerObject) {
  EXPECT_TRUE(from_text<Outer>(R"({"inner":{"name":"a"},"name":"b","name":"c"})"));
  auto bad = from_text<Outer>(R"({"inner":{"name":"a","name":"b"}})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "duplicate field `name`");
}

TEST(StrictJson, ARepeatedUnknownKeyNeverTaintsALaterObject) {
  // The first "zz" object is replaced; a later object must not be mistaken for it.
  for (int i = 0; i < 50; ++i) {
    auto r = from_text<Outer>(R"({"zz":{"name":"a","name":"b"},"zz":1,"inner":{"name":"c"}})");
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->inner.name, "c");
  }
}

TEST(StrictJson, ByteOrderMarkAndRedactedMessages) {
  EXPECT_FALSE(parse("\xEF\xBB\xBF{}"));
  auto r = from_text<Sample>(R"({"name": secret})");
  ASSERT_FALSE(r);
  EXPECT_EQ(redacted_message(r.error().message).find("secret"), std::string::npos);
  auto t = from_text<Sample>(R"({"name":"n","count":"token-123"})");
  ASSERT_FALSE(t);
  EXPECT_EQ(redacted_message(t.error().message), "invalid type: string, expected u32");
}

TEST(StrictJson, WritesDeclaredOrderAndShortestFloats) {
  Sample s;
  s.name = "n";
  s.ratio = 0.2;
  s.tags = {"x"};
  EXPECT_EQ(to_compact(s), R"({"name":"n","count":7,"when":null,"ratio":0.2,"tags":["x"]})");
  EXPECT_EQ(to_pretty(s),
            "{\n  \"name\": \"n\",\n  \"count\": 7,\n  \"when\": null,\n  \"ratio\": 0.2,\n  \"tags\": [\n    \"x\"\n  ]\n}");
  EXPECT_EQ(to_compact(std::optional<float>(0.2f)), "0.2");
  EXPECT_EQ(to_compact(std::vector<float>{1.5f, INFINITY}), "[1.5,null]");
  EXPECT_EQ(*from_text<float>("1e300"), INFINITY);
  auto back = from_text<Sample>(to_compact(s));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->ratio, 0.2);
}

}  // namespace
}  // namespace parvix::core::json
