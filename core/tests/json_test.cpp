#include "parvix/core/json.hpp"

#include <gtest/gtest.h>

#include <cmath>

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

TEST(StrictJson, FreeFormValuesKeepTheLastOfRepeatedKeys) {
  auto v = from_text<Value>(R"({"a":1,"a":{"b":2,"b":3}})");
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)["a"]["b"], 3);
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
