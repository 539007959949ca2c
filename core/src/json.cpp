#include "parvix/core/json.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace parvix::core::json {

namespace {

// Builds a value tree like nlohmann's own DOM parser, noting repeated keys and
// refusing nesting deeper than kMaxDepth.
class DocumentBuilder : public nlohmann::json_sax<Value> {
 public:
  explicit DocumentBuilder(Document& doc) : doc_(doc) {}

  bool null() override { return add(nullptr); }
  bool boolean(bool b) override { return add(b); }
  bool number_integer(number_integer_t i) override { return add(i); }
  bool number_unsigned(number_unsigned_t u) override { return add(u); }
  bool number_float(number_float_t f, const string_t&) override { return add(f); }
  bool string(string_t& s) override { return add(std::move(s)); }
  bool binary(binary_t& b) override { return add(Value::binary(std::move(b))); }

  bool start_object(std::size_t) override { return open(Value::value_t::object); }
  bool key(string_t& k) override {
    Frame& frame = stack_.back();
    auto& entries = static_cast<Value::object_t::Container&>(*frame.value->get_ptr<Value::object_t*>());
    // Keys are found through the frame's index: the ordered object itself
    // only searches linearly.
    auto [it, fresh] = frame.keys.try_emplace(k, entries.size());
    if (fresh) {
      entries.emplace_back(k, Value());
      slot_ = &entries.back().second;
      return true;
    }
    doc_.duplicates[frame.value->get_ptr<Value::object_t*>()].push_back(k);
    // The later value wins, in the place of the first. The earlier one is kept
    // alive, not destroyed: its objects are keys of the duplicate map, and a
    // freed address could come back for another object.
    Value& earlier = entries[it->second].second;
    doc_.discarded.push_back(std::move(earlier));
    earlier = Value();
    slot_ = &earlier;
    return true;
  }
  bool end_object() override {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return open(Value::value_t::array); }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    message_ = ex.what();
    // Drop nlohmann's "[json.exception.parse_error.101] " prefix.
    if (auto pos = message_.find("] "); message_.starts_with("[json.exception") && pos != std::string::npos)
      message_ = message_.substr(pos + 2);
    return false;
  }

  const std::string& message() const { return message_; }

 private:
  struct Frame {
    Value* value;
    std::unordered_map<std::string, std::size_t> keys;  // objects only: key → index
  };

  bool open(Value::value_t type) {
    if (stack_.size() >= kMaxDepth) {
      message_ = fmt::format("recursion limit exceeded: nested deeper than {} levels", kMaxDepth);
      return false;
    }
    Value* v = place(Value(type));
    stack_.push_back(Frame{v, {}});
    return true;
  }

  template <class V>
  bool add(V&& v) {
    place(Value(std::forward<V>(v)));
    return true;
  }

  Value* place(Value v) {
    if (stack_.empty()) {
      doc_.root = std::move(v);
      return &doc_.root;
    }
    Value* top = stack_.back().value;
    if (top->is_array()) {
      top->get_ptr<Value::array_t*>()->push_back(std::move(v));
      return &top->back();
    }
    *slot_ = std::move(v);
    return slot_;
  }

  Document& doc_;
  std::vector<Frame> stack_;
  Value* slot_ = nullptr;
  std::string message_;
};

// Line and column (both from 1, columns in bytes) of `offset` in `text`.
std::pair<std::size_t, std::size_t> position_of(std::string_view text, std::size_t offset) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return {line, column};
}

}  // namespace

CoreResult<Document> parse(std::string_view text) {
  // A byte-order mark is not JSON white space.
  if (text.starts_with("\xEF\xBB\xBF")) return fail("expected value at line 1 column 1");
  // The tokenizer takes a NUL byte for the end of the input. No JSON text holds
  // one (inside strings it must be escaped), so the first NUL is refused here.
  if (auto nul = text.find('\0'); nul != std::string_view::npos) {
    auto [line, column] = position_of(text, nul);
    return fail(fmt::format("invalid character NUL at line {} column {}", line, column));
  }
  Document doc;
  DocumentBuilder builder(doc);
  bool ok = false;
  try {
    ok = Value::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true);
  } catch (const std::exception& ex) {
    return fail(ex.what());
  }
  if (!ok) return fail(builder.message().empty() ? std::string("invalid JSON") : builder.message());
  return doc;
}

std::string describe(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null:
      return "null";
    case Value::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case Value::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Value::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Value::value_t::number_float: {
      std::string s = v.dump();
      if (s.find_first_of(".eE") == std::string::npos) s += ".0";
      return fmt::format("floating point `{}`", s);
    }
    case Value::value_t::string:
      return fmt::format("string {}", v.dump(-1, ' ', false, Value::error_handler_t::replace));
    case Value::value_t::array:
      return "sequence";
    case Value::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string redacted_message(std::string message) {
  if (auto pos = message.find("; last read:"); pos != std::string::npos) message.erase(pos);
  constexpr std::string_view kString = "invalid type: string \"";
  constexpr std::string_view kExpected = "\", expected ";
  if (message.starts_with(kString)) {
    if (auto end = message.rfind(kExpected); end != std::string::npos && end >= kString.size() - 1)
      message = "invalid type: string, expected " + message.substr(end + kExpected.size());
  }
  return message;
}

CoreError json_error(std::string message) { return CoreError(CoreErrorKind::Json, std::move(message)); }

std::unexpected<CoreError> fail(std::string message) { return std::unexpected(json_error(std::move(message))); }

std::unexpected<CoreError> invalid_type(const Value& v, std::string_view expected) {
  return fail(fmt::format("invalid type: {}, expected {}", describe(v), expected));
}

float narrow_to_float(double value) {
  constexpr double max = std::numeric_limits<float>::max();
  // Half a unit in the last place above the largest float: from there on the
  // nearest float is infinity.
  const double overflow = max + std::ldexp(1.0, 103);
  if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
  if (std::fabs(value) >= overflow)
    return value < 0 ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  if (std::fabs(value) > max) return value < 0 ? -std::numeric_limits<float>::max() : std::numeric_limits<float>::max();
  return static_cast<float>(value);
}

Ordered float_to_json(float value) {
  if (!std::isfinite(value)) return Ordered(nullptr);
  // fmt prints a float as its shortest round-trip decimal; held as a double,
  // that decimal keeps its short form when printed.
  std::string text = fmt::format("{}", value);
  return Ordered(std::strtod(text.c_str(), nullptr));
}

Ordered to_ordered(const Value& v) { return v; }
Value from_ordered(const Ordered& v) { return v; }

std::string dump_compact(const Ordered& v) { return v.dump(-1, ' ', false, Ordered::error_handler_t::replace); }
std::string dump_pretty(const Ordered& v) { return v.dump(2, ' ', false, Ordered::error_handler_t::replace); }

ObjectReader::ObjectReader(const Value& v, const ReadContext& ctx, std::string_view type_name, bool accept_array)
    : value_(&v), ctx_(ctx), type_name_(type_name) {
  if (accept_array && v.is_array()) {
    array_form_ = true;
    return;
  }
  if (!v.is_object()) {
    error_ = json_error(fmt::format("invalid type: {}, expected struct {}", describe(v), type_name));
    return;
  }
  if (ctx_.duplicates) {
    auto it = ctx_.duplicates->find(v.get_ptr<const Value::object_t*>());
    if (it != ctx_.duplicates->end()) duplicates_ = &it->second;
  }
}

ObjectReader& ObjectReader::set_error(std::string message) {
  if (!error_) error_ = json_error(std::move(message));
  return *this;
}

void ObjectReader::finish() {
  if (ok() && array_form_ && next_index_ < value_->size())
    set_error(fmt::format("invalid length {}, expected struct {} with {} elements", value_->size(), type_name_,
                          next_index_));
}

const Value* ObjectReader::lookup(std::string_view key) {
  if (!ok()) return nullptr;
  if (array_form_) {
    std::size_t i = next_index_++;
    return i < value_->size() ? &(*value_)[i] : nullptr;
  }
  if (duplicates_) {
    for (const auto& d : *duplicates_) {
      if (d == key) {
        set_error(fmt::format("duplicate field `{}`", key));
        return nullptr;
      }
    }
  }
  auto it = value_->find(key);
  if (it == value_->end()) return nullptr;
  return &*it;
}

}  // namespace parvix::core::json
