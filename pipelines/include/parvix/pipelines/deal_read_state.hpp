#pragma once
// The analyst's structured read of one deal, its closed vocabularies, and the
// tolerant reader and canonical writer of its JSON form.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "parvix/core/error.hpp"
#include "parvix/core/json.hpp"

namespace parvix::pipelines::deal_read::state {

struct Forecast {
  std::string crm_date_realistic;
  std::string realistic_close;
  std::string reason;
  bool operator==(const Forecast&) const = default;
};

// One evidence reference: the record item's id and a verbatim quote.
struct Ref {
  std::string item;
  std::string quote;
  bool verified = false;
  bool operator==(const Ref&) const = default;
};

struct Mismatch {
  std::string crm_says;
  std::string evidence_says;
  std::vector<Ref> evidence;
  bool unsupported = false;
  bool operator==(const Mismatch&) const = default;
};

// One helping or hurting entry.
struct Point {
  std::string point;
  std::string severity;
  std::vector<Ref> evidence;
  bool unsupported = false;
  bool operator==(const Point&) const = default;
};

// A person of the customer's side or a partner, as the analyst saw them.
struct Person {
  std::string name;
  std::string role;
  std::string stance;
  std::string last_heard;
  bool operator==(const Person&) const = default;
};

// A promise by either side.
struct Commitment {
  std::string owner;
  std::string who;
  std::string what;
  std::string due;
  std::string status;
  std::vector<Ref> evidence;
  bool unsupported = false;
  bool operator==(const Commitment&) const = default;
};

struct NextStep {
  std::string action;
  std::string why;
  std::string by_when;
  std::string owner;
  std::vector<Ref> evidence;
  bool unsupported = false;
  bool operator==(const NextStep&) const = default;
};

struct Draft {
  std::string to;
  std::string subject;
  std::string body;
  bool operator==(const Draft&) const = default;
};

struct Alert {
  std::string type;
  std::string urgency;
  std::string title;
  std::string body;
  bool operator==(const Alert&) const = default;
};

// Members in declared order; the order is also the positional order of the
// array form.
struct DealState {
  std::string headline;
  std::string health;
  std::string direction;
  std::int64_t win_probability = 0;
  std::string stage_evidenced;
  std::string commercials;
  std::string approval_path;
  Forecast forecast;
  std::vector<Mismatch> crm_mismatches;
  std::vector<Point> whats_helping;
  std::vector<Point> whats_hurting;
  std::vector<Person> people;
  std::vector<Commitment> commitments;
  std::vector<std::string> open_questions;
  NextStep next_step;
  std::optional<Draft> follow_up_draft;
  std::vector<std::string> what_changed;
  std::vector<Alert> alerts;
  std::string confidence;
  std::string confidence_reason;
  bool operator==(const DealState&) const = default;
};

// ---------------------------------------------------------------------------
// Vocabularies: a lookup key to its canonical value.

using Vocabulary = std::unordered_map<std::string, std::string>;

struct VocabEntry {
  std::string_view canonical;
  std::vector<std::string_view> keys;
};

// Each canonical value is also its own key; keys are stored as listed.
Vocabulary vocab(std::initializer_list<VocabEntry> entries);

// The canonical value of `value` (trimmed, lower-cased, spaces then hyphens to
// underscores), or a copy of `fallback` when the vocabulary has no such key.
std::string one_of(std::string_view value, const Vocabulary& vocabulary, std::string_view fallback);

const Vocabulary& health_vocabulary();
const Vocabulary& direction_vocabulary();
const Vocabulary& confidence_vocabulary();
const Vocabulary& crm_date_realistic_vocabulary();
const Vocabulary& stance_vocabulary();
const Vocabulary& severity_vocabulary();
const Vocabulary& commitment_owner_vocabulary();
const Vocabulary& commitment_status_vocabulary();
const Vocabulary& alert_type_vocabulary();
const Vocabulary& alert_urgency_vocabulary();

// Rewrites a freshly read state into canonical form; no entry is added,
// removed or reordered.
void normalize(DealState& state);

// ---------------------------------------------------------------------------
// Reading.

// The first JSON object of a model reply, cut out of surrounding prose and
// fences, and closed when the reply was cut off mid-object. A reply without "{"
// comes back whole.
std::string extract_json_object(std::string_view reply);

// Reads the analyst's reply. A refusal carries the reader's message with the
// line and column of the fault and nothing of the reply's own text.
core::CoreResult<DealState> parse_state(std::string_view reply);

// The same member rules over an already parsed value (messages carry no position).
core::CoreResult<DealState> read_state(const core::json::Value& value);

// ---------------------------------------------------------------------------
// Writing: the stored form inside a brief's read (keys ascending).

core::json::Value state_to_json(const DealState& state);

}  // namespace parvix::pipelines::deal_read::state
