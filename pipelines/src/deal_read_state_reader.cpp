// Tolerant reading of the analyst's reply into a deal state.
//
// The reply is untrusted model output. It is parsed into the core JSON layer's
// document under a nesting budget of its own, noting where each value ends so
// that a refusal can name its line and column; the member rules then read the
// tree. A refusal keeps nothing of the reply, its message included.
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "parvix/pipelines/deal_read_state.hpp"

namespace parvix::pipelines::deal_read::state {

namespace {

using core::json::Value;

// Every object or array entered spends one level, the state's own included;
// entering a level with one left fails, so at most 127 levels nest.
constexpr int kDepthBudget = 128;

// Where the values of a parsed text end, as counts of bytes read. Containers
// are found by the address of their own storage, which stays put while the
// tree is built and moved.
struct Positions {
  std::string_view text;
  std::size_t root = 0;
  std::unordered_map<const Value::array_t*, std::vector<std::size_t>> items;
  std::unordered_map<const Value::object_t*, std::unordered_map<std::string, std::size_t>> members;
  std::unordered_map<const Value::object_t*, std::unordered_map<std::string, std::size_t>> repeats;
};

std::string at_position(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return fmt::format(" at line {} column {}", line, offset - line_start);
}

// Hands the text to the parser byte by byte and counts what it has read.
class CountingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator() = default;
  CountingIterator(const char* p, const char* base, std::size_t* consumed) : p_(p), base_(base), consumed_(consumed) {}

  reference operator*() const { return *p_; }
  CountingIterator& operator++() {
    ++p_;
    *consumed_ = static_cast<std::size_t>(p_ - base_);
    return *this;
  }
  CountingIterator operator++(int) {
    auto copy = *this;
    ++*this;
    return copy;
  }
  bool operator==(const CountingIterator& other) const { return p_ == other.p_; }

 private:
  const char* p_ = nullptr;
  const char* base_ = nullptr;
  std::size_t* consumed_ = nullptr;
};

bool is_number_char(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// Builds the value tree like the core layer's parser (a repeated key keeps its
// last value and is noted), under the nesting budget, noting positions.
class PositionedBuilder : public nlohmann::json_sax<Value> {
 public:
  PositionedBuilder(core::json::Document& doc, Positions& positions, const std::size_t& consumed)
      : doc_(doc), pos_(positions), consumed_(consumed) {}

  bool null() override { return add(Value(nullptr), consumed_); }
  bool boolean(bool b) override { return add(Value(b), consumed_); }
  bool number_integer(number_integer_t i) override { return add(Value(i), number_end()); }
  bool number_unsigned(number_unsigned_t u) override { return add(Value(u), number_end()); }
  bool number_float(number_float_t f, const string_t&) override { return add(Value(f), number_end()); }
  bool string(string_t& s) override { return add(Value(std::move(s)), consumed_); }
  bool binary(binary_t& b) override { return add(Value::binary(std::move(b)), consumed_); }

  bool start_object(std::size_t) override {
    if (!enter()) return false;
    stack_.push_back(place(Value(Value::value_t::object), consumed_));
    return true;
  }
  bool key(string_t& k) override {
    auto* obj = stack_.back()->get_ptr<Value::object_t*>();
    auto it = obj->find(k);
    if (it != obj->end()) {
      doc_.duplicates[obj].push_back(k);
      pos_.repeats[obj].try_emplace(k, consumed_);
      // The earlier value stays alive: its objects key the duplicate map.
      doc_.discarded.push_back(std::move(it->second));
      it->second = Value();
      slot_ = &it->second;
    } else {
      slot_ = &(*obj)[k];
    }
    key_ = std::move(k);
    return true;
  }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override {
    if (!enter()) return false;
    stack_.push_back(place(Value(Value::value_t::array), consumed_));
    return true;
  }
  bool end_array() override { return leave(); }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    message_ = ex.what();
    // Drop nlohmann's "[json.exception.parse_error.101] " prefix.
    if (auto p = message_.find("] "); message_.starts_with("[json.exception") && p != std::string::npos)
      message_ = message_.substr(p + 2);
    return false;
  }

  const std::string& message() const { return message_; }
  std::size_t end() const { return end_; }

 private:
  bool enter() {
    if (budget_ <= 1) {
      message_ = "recursion limit exceeded" + at_position(pos_.text, consumed_);
      return false;
    }
    --budget_;
    return true;
  }
  bool leave() {
    stack_.pop_back();
    ++budget_;
    end_ = consumed_;
    return true;
  }
  // A number is known only once the parser has read the byte after it.
  std::size_t number_end() const {
    std::size_t end = consumed_;
    if (end > 0 && end <= pos_.text.size() && !is_number_char(pos_.text[end - 1])) --end;
    return end;
  }
  bool add(Value v, std::size_t offset) {
    place(std::move(v), offset);
    end_ = offset;
    return true;
  }
  Value* place(Value v, std::size_t offset) {
    if (stack_.empty()) {
      doc_.root = std::move(v);
      pos_.root = offset;
      return &doc_.root;
    }
    Value* top = stack_.back();
    if (top->is_array()) {
      auto* items = top->get_ptr<Value::array_t*>();
      pos_.items[items].push_back(offset);
      items->push_back(std::move(v));
      return &items->back();
    }
    pos_.members[top->get_ptr<Value::object_t*>()][key_] = offset;
    *slot_ = std::move(v);
    return slot_;
  }

  core::json::Document& doc_;
  Positions& pos_;
  const std::size_t& consumed_;
  std::vector<Value*> stack_;
  Value* slot_ = nullptr;
  std::string key_;
  int budget_ = kDepthBudget;
  std::size_t end_ = 0;
  std::string message_;
};

struct ParsedText {
  core::json::Document doc;
  Positions positions;
  std::size_t end = 0;  // bytes up to the end of the first value
};

core::CoreResult<ParsedText> parse_positioned(std::string_view text) {
  ParsedText out;
  out.positions.text = text;
  std::size_t consumed = 0;
  PositionedBuilder builder(out.doc, out.positions, consumed);
  CountingIterator first(text.data(), text.data(), &consumed);
  CountingIterator last(text.data() + text.size(), text.data(), &consumed);
  bool ok = false;
  try {
    // Not strict: the trailing text is checked below, with its position.
    ok = Value::sax_parse(first, last, &builder, nlohmann::detail::input_format_t::json, false);
  } catch (const std::exception& ex) {
    return core::json::fail(ex.what());
  }
  if (!ok) return core::json::fail(builder.message().empty() ? std::string("invalid JSON") : builder.message());
  out.end = builder.end();
  return out;
}

// ---------------------------------------------------------------------------
// Member rules.

struct Fault {
  std::string message;
  bool placed = false;  // a position was already added, nearer the fault
};
using Outcome = std::optional<Fault>;

struct Reader {
  core::json::ReadContext ctx;
  const Positions* positions = nullptr;  // the text path only

  Fault placed(Fault fault, std::optional<std::size_t> offset) const {
    if (!fault.placed && positions && offset) {
      fault.message += at_position(positions->text, *offset);
      fault.placed = true;
    }
    return fault;
  }
  std::optional<std::size_t> item_offset(const Value& array, std::size_t index) const {
    if (!positions) return std::nullopt;
    auto it = positions->items.find(array.get_ptr<const Value::array_t*>());
    if (it == positions->items.end() || index >= it->second.size()) return std::nullopt;
    return it->second[index];
  }
  std::optional<std::size_t> member_offset(const Value& record, std::string_view key, std::size_t index) const {
    if (!positions) return std::nullopt;
    if (record.is_array()) return item_offset(record, index);
    return keyed(positions->members, record, key);
  }
  std::optional<std::size_t> repeat_offset(const Value& record, std::string_view key) const {
    if (!positions || !record.is_object()) return std::nullopt;
    return keyed(positions->repeats, record, key);
  }

 private:
  template <class Map>
  static std::optional<std::size_t> keyed(const Map& map, const Value& record, std::string_view key) {
    auto it = map.find(record.get_ptr<const Value::object_t*>());
    if (it == map.end()) return std::nullopt;
    auto found = it->second.find(std::string(key));
    if (found == it->second.end()) return std::nullopt;
    return found->second;
  }
};

template <class T>
Outcome take(core::CoreResult<T> result, T& out) {
  if (!result) return Fault{result.error().message};
  out = std::move(*result);
  return std::nullopt;
}

// One record, as an object with its member names or as an array in declared
// order. Every member goes through the nullable rule: absent or null keeps the
// default, anything else is read strictly.
class RecordRead {
 public:
  RecordRead(const Value& v, const Reader& rd, std::string_view type_name)
      : value_(v), rd_(rd), reader_(v, rd.ctx, type_name, /*accept_array=*/true) {
    if (!reader_.ok()) fault_ = Fault{reader_.take_error()->message};
  }

  template <class T, class ReadFn>
  RecordRead& member(std::string_view key, T& out, ReadFn read) {
    if (fault_) return *this;
    std::size_t index = next_index_++;
    const Value* m = reader_.lookup(key);
    if (!reader_.ok()) {
      fault_ = rd_.placed(Fault{reader_.take_error()->message}, rd_.repeat_offset(value_, key));
      return *this;
    }
    if (!m || m->is_null()) return *this;
    if (auto fault = read(*m, out, rd_)) fault_ = rd_.placed(std::move(*fault), rd_.member_offset(value_, key, index));
    return *this;
  }

  Outcome finish() {
    if (!fault_) {
      reader_.finish();
      if (!reader_.ok()) fault_ = Fault{reader_.take_error()->message};
    }
    return std::move(fault_);
  }

 private:
  const Value& value_;
  const Reader& rd_;
  core::json::ObjectReader reader_;
  std::size_t next_index_ = 0;
  Outcome fault_;
};

Outcome read_text(const Value& v, std::string& out, const Reader& rd) {
  return take(core::json::Codec<std::string>::read(v, rd.ctx), out);
}

Outcome read_integer(const Value& v, std::int64_t& out, const Reader& rd) {
  return take(core::json::Codec<std::int64_t>::read(v, rd.ctx), out);
}

Outcome read_flag(const Value& v, bool& out, const Reader& rd) {
  return take(core::json::Codec<bool>::read(v, rd.ctx), out);
}

// Every element must read; a null element is no exception.
template <class T, class ReadFn>
Outcome read_list(const Value& v, std::vector<T>& out, const Reader& rd, ReadFn read_element) {
  if (!v.is_array()) return Fault{core::json::invalid_type(v, "a sequence").error().message};
  std::vector<T> items;
  items.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    T item{};
    if (auto fault = read_element(v[i], item, rd)) return rd.placed(std::move(*fault), rd.item_offset(v, i));
    items.push_back(std::move(item));
  }
  out = std::move(items);
  return std::nullopt;
}

Outcome read_texts(const Value& v, std::vector<std::string>& out, const Reader& rd) {
  return read_list(v, out, rd, read_text);
}

Outcome read_ref(const Value& v, Ref& out, const Reader& rd) {
  return RecordRead(v, rd, "Ref")
      .member("item", out.item, read_text)
      .member("quote", out.quote, read_text)
      .member("verified", out.verified, read_flag)
      .finish();
}

Outcome read_refs(const Value& v, std::vector<Ref>& out, const Reader& rd) { return read_list(v, out, rd, read_ref); }

Outcome read_forecast(const Value& v, Forecast& out, const Reader& rd) {
  return RecordRead(v, rd, "Forecast")
      .member("crm_date_realistic", out.crm_date_realistic, read_text)
      .member("realistic_close", out.realistic_close, read_text)
      .member("reason", out.reason, read_text)
      .finish();
}

Outcome read_mismatch(const Value& v, Mismatch& out, const Reader& rd) {
  return RecordRead(v, rd, "Mismatch")
      .member("crm_says", out.crm_says, read_text)
      .member("evidence_says", out.evidence_says, read_text)
      .member("evidence", out.evidence, read_refs)
      .member("unsupported", out.unsupported, read_flag)
      .finish();
}

Outcome read_point_fields(const Value& v, Point& out, const Reader& rd) {
  return RecordRead(v, rd, "PointFields")
      .member("point", out.point, read_text)
      .member("severity", out.severity, read_text)
      .member("evidence", out.evidence, read_refs)
      .member("unsupported", out.unsupported, read_flag)
      .finish();
}

// A point may be a bare sentence; otherwise its fields. Any fault inside the
// fields form is reported as the wire form's own.
Outcome read_point(const Value& v, Point& out, const Reader& rd) {
  if (v.is_string()) {
    out = Point{};
    out.point = v.get<std::string>();
    return std::nullopt;
  }
  Point fields;
  if (read_point_fields(v, fields, rd)) return Fault{"data did not match any variant of untagged enum PointWire"};
  out = std::move(fields);
  return std::nullopt;
}

Outcome read_points(const Value& v, std::vector<Point>& out, const Reader& rd) {
  return read_list(v, out, rd, read_point);
}

Outcome read_person(const Value& v, Person& out, const Reader& rd) {
  return RecordRead(v, rd, "Person")
      .member("name", out.name, read_text)
      .member("role", out.role, read_text)
      .member("stance", out.stance, read_text)
      .member("last_heard", out.last_heard, read_text)
      .finish();
}

Outcome read_people(const Value& v, std::vector<Person>& out, const Reader& rd) {
  return read_list(v, out, rd, read_person);
}

Outcome read_commitment(const Value& v, Commitment& out, const Reader& rd) {
  return RecordRead(v, rd, "Commitment")
      .member("owner", out.owner, read_text)
      .member("who", out.who, read_text)
      .member("what", out.what, read_text)
      .member("due", out.due, read_text)
      .member("status", out.status, read_text)
      .member("evidence", out.evidence, read_refs)
      .member("unsupported", out.unsupported, read_flag)
      .finish();
}

Outcome read_commitments(const Value& v, std::vector<Commitment>& out, const Reader& rd) {
  return read_list(v, out, rd, read_commitment);
}

Outcome read_next_step_fields(const Value& v, NextStep& out, const Reader& rd) {
  return RecordRead(v, rd, "NextStepFields")
      .member("action", out.action, read_text)
      .member("why", out.why, read_text)
      .member("by_when", out.by_when, read_text)
      .member("owner", out.owner, read_text)
      .member("evidence", out.evidence, read_refs)
      .member("unsupported", out.unsupported, read_flag)
      .finish();
}

Outcome read_next_step(const Value& v, NextStep& out, const Reader& rd) {
  if (v.is_string()) {
    out = NextStep{};
    out.action = v.get<std::string>();
    return std::nullopt;
  }
  NextStep fields;
  if (read_next_step_fields(v, fields, rd))
    return Fault{"data did not match any variant of untagged enum NextStepWire"};
  out = std::move(fields);
  return std::nullopt;
}

Outcome read_draft(const Value& v, std::optional<Draft>& out, const Reader& rd) {
  Draft draft;
  auto fault = RecordRead(v, rd, "Draft")
                   .member("to", draft.to, read_text)
                   .member("subject", draft.subject, read_text)
                   .member("body", draft.body, read_text)
                   .finish();
  if (fault) return fault;
  out = std::move(draft);
  return std::nullopt;
}

Outcome read_alert(const Value& v, Alert& out, const Reader& rd) {
  return RecordRead(v, rd, "Alert")
      .member("type", out.type, read_text)
      .member("urgency", out.urgency, read_text)
      .member("title", out.title, read_text)
      .member("body", out.body, read_text)
      .finish();
}

Outcome read_alerts(const Value& v, std::vector<Alert>& out, const Reader& rd) {
  return read_list(v, out, rd, read_alert);
}

Outcome read_mismatches(const Value& v, std::vector<Mismatch>& out, const Reader& rd) {
  return read_list(v, out, rd, read_mismatch);
}

Outcome read_deal_state(const Value& v, DealState& s, const Reader& rd) {
  return RecordRead(v, rd, "DealState")
      .member("headline", s.headline, read_text)
      .member("health", s.health, read_text)
      .member("direction", s.direction, read_text)
      .member("win_probability", s.win_probability, read_integer)
      .member("stage_evidenced", s.stage_evidenced, read_text)
      .member("commercials", s.commercials, read_text)
      .member("approval_path", s.approval_path, read_text)
      .member("forecast", s.forecast, read_forecast)
      .member("crm_mismatches", s.crm_mismatches, read_mismatches)
      .member("whats_helping", s.whats_helping, read_points)
      .member("whats_hurting", s.whats_hurting, read_points)
      .member("people", s.people, read_people)
      .member("commitments", s.commitments, read_commitments)
      .member("open_questions", s.open_questions, read_texts)
      .member("next_step", s.next_step, read_next_step)
      .member("follow_up_draft", s.follow_up_draft, read_draft)
      .member("what_changed", s.what_changed, read_texts)
      .member("alerts", s.alerts, read_alerts)
      .member("confidence", s.confidence, read_text)
      .member("confidence_reason", s.confidence_reason, read_text)
      .finish();
}

// The reader's messages name what went wrong, never a piece of the reply.
std::unexpected<core::CoreError> refuse(std::string message) {
  return core::json::fail(core::json::redacted_message(std::move(message)));
}

}  // namespace

std::string extract_json_object(std::string_view reply) {
  const std::size_t start = reply.find('{');
  if (start == std::string_view::npos) return std::string(reply);

  bool in_string = false;
  bool escaped = false;
  std::string closers;  // one per open level, innermost last
  for (std::size_t i = start; i < reply.size(); ++i) {
    const char c = reply[i];
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '{':
        closers.push_back('}');
        break;
      case '[':
        closers.push_back(']');
        break;
      case '}':
      case ']':
        // Either kind closes the innermost level: models mix them up.
        closers.pop_back();
        if (closers.empty()) return std::string(reply.substr(start, i - start + 1));
        break;
      default:
        break;
    }
  }

  // Cut off mid-object: close what is open.
  std::string out(reply.substr(start));
  auto drop_tail = [&out](std::string_view set) {
    while (!out.empty() && set.find(out.back()) != std::string_view::npos) out.pop_back();
  };
  drop_tail("\t\r\n `");
  if (in_string) out.push_back('"');
  else drop_tail("\t\r\n ,");
  out.append(closers.rbegin(), closers.rend());
  return out;
}

core::CoreResult<DealState> parse_state(std::string_view reply) {
  const std::string object = extract_json_object(reply);
  auto parsed = parse_positioned(object);
  if (!parsed) return refuse(std::move(parsed.error().message));

  Reader rd{{&parsed->doc.duplicates, core::json::Source::Text}, &parsed->positions};
  DealState state;
  if (auto fault = read_deal_state(parsed->doc.root, state, rd))
    return refuse(rd.placed(std::move(*fault), parsed->positions.root).message);

  for (std::size_t i = parsed->end; i < object.size(); ++i) {
    const char c = object[i];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return refuse("trailing characters" + at_position(object, i + 1));
  }
  return state;
}

core::CoreResult<DealState> read_state(const core::json::Value& value) {
  Reader rd{{nullptr, core::json::Source::Parsed}, nullptr};
  DealState state;
  if (auto fault = read_deal_state(value, state, rd)) return refuse(std::move(fault->message));
  return state;
}

}  // namespace parvix::pipelines::deal_read::state
