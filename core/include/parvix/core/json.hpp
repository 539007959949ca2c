#pragma once
// The strict JSON layer every record reader and writer sits on.
//
// Reading: keys in any order, unknown keys ignored, a missing optional key takes
// its default, a missing required key fails with "missing field `x`", a key given
// twice inside a record fails with "duplicate field `x`", integers must be whole
// JSON integers inside the field's range (45.0 or 4294967296 for a u32 fail), and
// the whole text must be one JSON document.
//
// Writing: records are written with their keys in declared order (ordered_json);
// free-form values keep the key order they were read in; floats print in their
// shortest round-trip form, so 0.2 prints as 0.2.
#include <array>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "parvix/core/error.hpp"

namespace parvix::core::json {

// Parsed values keep their keys in the order of the text, so a value passed
// through unchanged is written back as it was read.
using Value = nlohmann::ordered_json;
using Ordered = nlohmann::ordered_json;
// A value whose objects keep their keys ascending, for forms that ask for that
// order; converts to and from `Value` (the conversion keeps the order it finds).
using Sorted = nlohmann::json;

// Arrays and objects nested deeper than this are refused by the parser: every
// value read from text can then be copied and converted without exhausting the stack.
inline constexpr std::size_t kMaxDepth = 512;

// Keys that appeared more than once in an object of a parsed text, by object.
using DuplicateKeys = std::unordered_map<const Value::object_t*, std::vector<std::string>>;

// A parsed text. The duplicate map points into `root`, so a document moves but
// never copies.
struct Document {
  Value root;
  DuplicateKeys duplicates;
  std::vector<Value> discarded;  // earlier values of repeated keys, kept so map keys stay unique

  Document() = default;
  Document(Document&&) = default;
  Document& operator=(Document&&) = default;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
};

// Parses one JSON document; white space may follow it, nothing else (a NUL byte
// included). A repeated key keeps its last value and is recorded in `duplicates`.
// Nesting deeper than `kMaxDepth` fails.
CoreResult<Document> parse(std::string_view text);

// Where the value being read came from. Values handed over already parsed (the
// arguments of commands) accept a few extra forms that stored text does not.
enum class Source { Text, Parsed };

struct ReadContext {
  const DuplicateKeys* duplicates = nullptr;
  Source source = Source::Parsed;
};

// Short description of a JSON value for error messages: null, boolean `true`,
// integer `5`, floating point `4.5`, string "x", sequence, map.
std::string describe(const Value& v);

// A reading error's text without any piece of the document it came from (the
// parser's "last read" excerpt, a quoted string value), fit for a log line.
std::string redacted_message(std::string message);

CoreError json_error(std::string message);
std::unexpected<CoreError> fail(std::string message);
std::unexpected<CoreError> invalid_type(const Value& v, std::string_view expected);

// Read values and written values are the same ordered tree; these copy it.
Ordered to_ordered(const Value& v);
Value from_ordered(const Ordered& v);

// Compact and pretty (two spaces) texts; invalid UTF-8 in strings is replaced, never thrown.
std::string dump_compact(const Ordered& v);
std::string dump_pretty(const Ordered& v);

// ---------------------------------------------------------------------------
// Enumerations: a table of words per enum type.
//
//   template <> struct EnumTable<Color> {
//     static constexpr std::string_view name = "Color";
//     static constexpr std::array<EnumEntry<Color>, 2> entries{{
//         {Color::Red, "red", "Red", {"r"}}, {Color::Blue, "blue", "Blue", {}}}};
//   };
//
// Reading matches byte for byte against the written word and its aliases.

template <class E>
struct EnumEntry {
  E value;
  std::string_view word;     // written form
  std::string_view display;  // name used in log lines
  std::array<std::string_view, 4> aliases{};
};

template <class E>
struct EnumTable;  // specialised per enumeration

template <class E>
concept TabledEnum = std::is_enum_v<E> && requires {
  EnumTable<E>::entries;
  EnumTable<E>::name;
};

template <TabledEnum E>
std::string_view enum_word(E value) {
  for (const auto& e : EnumTable<E>::entries)
    if (e.value == value) return e.word;
  return {};
}

template <TabledEnum E>
std::string_view enum_display(E value) {
  for (const auto& e : EnumTable<E>::entries)
    if (e.value == value) return e.display;
  return {};
}

template <TabledEnum E>
std::string enum_expected_list() {
  std::string out;
  for (const auto& e : EnumTable<E>::entries) {
    if (!out.empty()) out += ", ";
    out += fmt::format("`{}`", e.word);
  }
  return out;
}

template <TabledEnum E>
CoreResult<E> enum_from_word(std::string_view word) {
  for (const auto& e : EnumTable<E>::entries) {
    if (e.word == word) return e.value;
    for (auto a : e.aliases)
      if (!a.empty() && a == word) return e.value;
  }
  return fail(fmt::format("unknown variant `{}`, expected one of {}", word, enum_expected_list<E>()));
}

// ---------------------------------------------------------------------------
// Codecs: Codec<T>::read(value, ctx) and Codec<T>::write(value).

template <class T, class Enable = void>
struct Codec;

class ObjectReader;
class ObjectWriter;

// A record names itself and reads and writes its own fields:
//   static constexpr std::string_view json_name = "StoredTokens";
//   void read_json(json::ObjectReader& r);
//   void write_json(json::ObjectWriter& w) const;
template <class T>
concept ReadableRecord = requires(T t, ObjectReader& r) {
  { T::json_name } -> std::convertible_to<std::string_view>;
  t.read_json(r);
};

template <class T>
concept WritableRecord = requires(const T t, ObjectWriter& w) { t.write_json(w); };

template <>
struct Codec<bool> {
  static CoreResult<bool> read(const Value& v, const ReadContext&) {
    if (!v.is_boolean()) return invalid_type(v, "a boolean");
    return v.get<bool>();
  }
  static Ordered write(bool b) { return Ordered(b); }
};

template <std::integral T>
  requires(!std::same_as<T, bool>)
struct Codec<T> {
  static constexpr std::string_view type_name() {
    if constexpr (std::is_signed_v<T>) {
      if constexpr (sizeof(T) == 1) return "i8";
      else if constexpr (sizeof(T) == 2) return "i16";
      else if constexpr (sizeof(T) == 4) return "i32";
      else return "i64";
    } else {
      if constexpr (sizeof(T) == 1) return "u8";
      else if constexpr (sizeof(T) == 2) return "u16";
      else if constexpr (sizeof(T) == 4) return "u32";
      else return "u64";
    }
  }
  static CoreResult<T> read(const Value& v, const ReadContext&) {
    if (v.is_number_unsigned()) {
      auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return fail(fmt::format("invalid value: integer `{}`, expected {}", u, type_name()));
      return static_cast<T>(u);
    }
    if (v.is_number_integer()) {
      auto i = v.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        if (i < 0) return fail(fmt::format("invalid value: integer `{}`, expected {}", i, type_name()));
        if (static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
          return fail(fmt::format("invalid value: integer `{}`, expected {}", i, type_name()));
      } else {
        if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            i > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
          return fail(fmt::format("invalid value: integer `{}`, expected {}", i, type_name()));
      }
      return static_cast<T>(i);
    }
    return invalid_type(v, type_name());
  }
  static Ordered write(T x) { return Ordered(x); }
};

// The float nearest to `value` (infinity beyond the float range, never undefined).
float narrow_to_float(double value);
// A float written as its shortest round-trip decimal (0.2f prints as 0.2);
// non-finite values write as null.
Ordered float_to_json(float value);

template <std::floating_point T>
struct Codec<T> {
  static CoreResult<T> read(const Value& v, const ReadContext&) {
    if (!v.is_number()) return invalid_type(v, sizeof(T) == 4 ? "f32" : "f64");
    if constexpr (std::is_same_v<T, float>) return narrow_to_float(v.get<double>());
    else return static_cast<T>(v.get<double>());
  }
  static Ordered write(T x) {
    if constexpr (std::is_same_v<T, float>) return float_to_json(x);
    else return Ordered(static_cast<double>(x));
  }
};

template <>
struct Codec<std::string> {
  static CoreResult<std::string> read(const Value& v, const ReadContext&) {
    if (!v.is_string()) return invalid_type(v, "a string");
    return v.get<std::string>();
  }
  static Ordered write(const std::string& s) { return Ordered(s); }
};

// Free-form JSON: anything reads, including null.
template <>
struct Codec<Value> {
  static CoreResult<Value> read(const Value& v, const ReadContext&) { return v; }
  static Ordered write(const Value& v) { return to_ordered(v); }
};

template <class T>
struct Codec<std::optional<T>> {
  static CoreResult<std::optional<T>> read(const Value& v, const ReadContext& ctx) {
    if (v.is_null()) return std::optional<T>{};
    auto r = Codec<T>::read(v, ctx);
    if (!r) return std::unexpected(r.error());
    return std::optional<T>(std::move(*r));
  }
  static Ordered write(const std::optional<T>& o) { return o ? Codec<T>::write(*o) : Ordered(nullptr); }
};

template <class T>
struct Codec<std::vector<T>> {
  static CoreResult<std::vector<T>> read(const Value& v, const ReadContext& ctx) {
    if (!v.is_array()) return invalid_type(v, "a sequence");
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& item : v) {
      auto r = Codec<T>::read(item, ctx);
      if (!r) return std::unexpected(r.error());
      out.push_back(std::move(*r));
    }
    return out;
  }
  static Ordered write(const std::vector<T>& xs) {
    Ordered out = Ordered::array();
    for (const auto& x : xs) out.push_back(Codec<T>::write(x));
    return out;
  }
};

// Maps read from objects (a repeated key keeps its last value) and write with
// their keys sorted.
template <class T>
struct Codec<std::map<std::string, T>> {
  static CoreResult<std::map<std::string, T>> read(const Value& v, const ReadContext& ctx) {
    if (!v.is_object()) return invalid_type(v, "a map");
    std::map<std::string, T> out;
    for (const auto& [k, item] : v.items()) {
      auto r = Codec<T>::read(item, ctx);
      if (!r) return std::unexpected(r.error());
      out.emplace(k, std::move(*r));
    }
    return out;
  }
  static Ordered write(const std::map<std::string, T>& m) {
    Ordered out = Ordered::object();
    for (const auto& [k, x] : m) out[k] = Codec<T>::write(x);
    return out;
  }
};

template <TabledEnum E>
struct Codec<E> {
  static CoreResult<E> read(const Value& v, const ReadContext& ctx) {
    if (v.is_string()) return enum_from_word<E>(v.get_ref<const std::string&>());
    // Arguments handed over already parsed may name a unit variant as {"word": null}.
    if (ctx.source == Source::Parsed && v.is_object()) {
      if (v.size() != 1) return fail(fmt::format("invalid value: map, expected map with a single key"));
      auto it = v.begin();
      if (!it.value().is_null()) return invalid_type(it.value(), "unit variant");
      return enum_from_word<E>(it.key());
    }
    return invalid_type(v, "variant identifier");
  }
  static Ordered write(E e) { return Ordered(std::string(enum_word(e))); }
};

// ---------------------------------------------------------------------------
// Record reader: collects the first failure; later calls do nothing.

class ObjectReader {
 public:
  // With `accept_array`, the record may also come as a JSON array of its field
  // values in declared order (its reader must ask for its keys in that order);
  // missing trailing values count as missing keys, extra values are an error.
  ObjectReader(const Value& v, const ReadContext& ctx, std::string_view type_name, bool accept_array = false);

  bool ok() const { return !error_.has_value(); }
  const Value& value() const { return *value_; }
  const ReadContext& context() const { return ctx_; }

  // A value for `key`: missing fails with "missing field `key`".
  template <class T>
  ObjectReader& required(std::string_view key, T& out) {
    const Value* v = lookup(key);
    if (!ok()) return *this;
    if (!v) return set_error(fmt::format("missing field `{}`", key));
    return decode(*v, out);
  }

  // Optional value: missing or null leave it absent.
  template <class T>
  ObjectReader& optional(std::string_view key, std::optional<T>& out) {
    const Value* v = lookup(key);
    if (!ok()) return *this;
    if (!v || v->is_null()) {
      out.reset();
      return *this;
    }
    return decode(*v, out);
  }

  // A value with a default: missing keeps `out` as the caller set it. With
  // `null_is_default` a JSON null also keeps it; otherwise null must decode.
  template <class T>
  ObjectReader& defaulted(std::string_view key, T& out, bool null_is_default = false) {
    const Value* v = lookup(key);
    if (!ok() || !v) return *this;
    if (null_is_default && v->is_null()) return *this;
    return decode(*v, out);
  }

  // Lets a record add its own checks; the first failure wins.
  ObjectReader& check(bool condition, std::string_view message) {
    if (ok() && !condition) set_error(std::string(message));
    return *this;
  }
  ObjectReader& set_error(std::string message);

  // The value of `key` (nullptr when missing); fails on a repeated key.
  const Value* lookup(std::string_view key);

  std::optional<CoreError> take_error() { return std::move(error_); }
  // Ends the read: an array form with values left over fails.
  void finish();

 private:
  template <class T>
  ObjectReader& decode(const Value& v, T& out) {
    auto r = Codec<T>::read(v, ctx_);
    if (!r) {
      error_ = std::move(r.error());
      return *this;
    }
    out = std::move(*r);
    return *this;
  }

  const Value* value_;
  ReadContext ctx_;
  std::string_view type_name_;
  const std::vector<std::string>* duplicates_ = nullptr;
  bool array_form_ = false;
  std::size_t next_index_ = 0;
  std::optional<CoreError> error_;
};

class ObjectWriter {
 public:
  ObjectWriter() : out_(Ordered::object()) {}

  template <class T>
  ObjectWriter& field(std::string_view key, const T& value) {
    out_[std::string(key)] = Codec<T>::write(value);
    return *this;
  }
  // Leaves the key out when the value is absent.
  template <class T>
  ObjectWriter& field_if(std::string_view key, const std::optional<T>& value) {
    if (value) out_[std::string(key)] = Codec<T>::write(*value);
    return *this;
  }
  ObjectWriter& raw(std::string_view key, Ordered value) {
    out_[std::string(key)] = std::move(value);
    return *this;
  }
  Ordered take() { return std::move(out_); }

 private:
  Ordered out_;
};

// A record opts in to the array form with `static constexpr bool json_array_form = true;`.
template <class T>
constexpr bool accepts_array_form() {
  if constexpr (requires { T::json_array_form; }) return T::json_array_form;
  else return false;
}

template <ReadableRecord T>
struct Codec<T> {
  static CoreResult<T> read(const Value& v, const ReadContext& ctx) {
    ObjectReader r(v, ctx, T::json_name, accepts_array_form<T>());
    T out{};
    if (r.ok()) out.read_json(r);
    r.finish();
    if (auto err = r.take_error()) return std::unexpected(std::move(*err));
    return out;
  }
  static Ordered write(const T& x)
    requires WritableRecord<T>
  {
    ObjectWriter w;
    x.write_json(w);
    return w.take();
  }
};

// Records that are only ever written (requests sent to servers).
template <class T>
  requires(WritableRecord<T> && !ReadableRecord<T>)
struct Codec<T> {
  static Ordered write(const T& x) {
    ObjectWriter w;
    x.write_json(w);
    return w.take();
  }
};

// ---------------------------------------------------------------------------
// Entry points.

template <class T>
CoreResult<T> read_value(const Value& v, Source source = Source::Parsed) {
  ReadContext ctx{nullptr, source};
  return Codec<T>::read(v, ctx);
}

template <class T>
CoreResult<T> read_document(const Document& doc) {
  ReadContext ctx{&doc.duplicates, Source::Text};
  return Codec<T>::read(doc.root, ctx);
}

template <class T>
CoreResult<T> from_text(std::string_view text) {
  auto doc = parse(text);
  if (!doc) return std::unexpected(doc.error());
  return read_document<T>(*doc);
}

template <class T>
Ordered to_json(const T& value) {
  return Codec<T>::write(value);
}

template <class T>
std::string to_compact(const T& value) {
  return dump_compact(Codec<T>::write(value));
}

template <class T>
std::string to_pretty(const T& value) {
  return dump_pretty(Codec<T>::write(value));
}

}  // namespace parvix::core::json
