#pragma once
// The records of the sync document of graph nodes and edges and their binary
// encoding, shared with the other installations of this program.
//
// Every encoded text (snapshot, delta, version vector) is laid out as:
//
//   magic        4 bytes  "PXSD" for snapshots and deltas, "PXVV" for a version vector
//   version      1 byte   format version, currently 1
//   kind         1 byte   1 full snapshot, 2 compacted snapshot, 3 delta, 4 version vector
//   body         see below
//   check        4 bytes  the first four bytes of SHA-256 over everything before them
//
// Integers are unsigned LEB128 varints (at most 10 bytes, no overlong forms, no
// value above 64 bits); a text is a varint byte length followed by that many
// bytes of valid UTF-8. A version vector is a varint count followed by that
// many (peer, counter) varint pairs in strictly ascending peer order, every
// counter above 0.
//
//   snapshot body: version vector (what the document holds); op count; ops
//   delta body:    "from" version vector; "to" version vector; op count; ops
//   vector body:   version vector
//
// One op: peer, counter (above 0), lamport (above 0); map byte (0 "nodes",
// 1 "edges"); key text; op byte (0 set a field, 1 delete the entry). A field
// set adds the field name and a value: tag byte 1 and a text, or tag byte 2
// and a zig-zag varint of a signed 64-bit integer. Field names and their value
// types are fixed per map (nodes: label text, email_id integer, properties
// text, updated_at integer; edges: from, to, rel texts, email_id, created_at
// integers).
//
// Decoding is strict: a wrong magic, version or kind, a cut or overlong
// number, bad UTF-8, an unknown map, op, field or value tag, a value of the
// wrong type, unsorted vectors, bytes left over or a wrong check all refuse the
// whole text; so do a delta whose "to" lies below its "from" for a peer and a
// delta op at or below its peer's "from" counter.
//
// A delta stands for every change between its two versions: a receiver that
// already held everything up to "from" holds everything up to "to" afterwards,
// even when the sender dropped ops that later ops overwrote (compacted
// snapshots keep only the ops that decide the state).
#include <compare>
#include <cstdint>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace parvix::store::sync {

// Highest counter integrated per peer.
using VersionVector = std::map<std::uint64_t, std::uint64_t>;

enum class MapId : std::uint8_t { Nodes = 0, Edges = 1 };

// Orders concurrent writes: higher lamport wins, the higher peer id breaks ties.
struct Stamp {
  std::uint64_t lamport = 0;
  std::uint64_t peer = 0;
  auto operator<=>(const Stamp&) const = default;
};

using FieldValue = std::variant<std::string, std::int64_t>;

struct Op {
  std::uint64_t peer = 0;
  std::uint64_t counter = 0;
  std::uint64_t lamport = 0;
  MapId map = MapId::Nodes;
  std::string key;
  bool is_delete = false;
  std::string field;  // empty for a delete
  FieldValue value;   // unused for a delete

  Stamp stamp() const { return {lamport, peer}; }
  bool operator==(const Op&) const = default;
};

enum class EncodedKind : std::uint8_t { FullSnapshot = 1, CompactedSnapshot = 2, Delta = 3, Vector = 4 };

struct DecodedSnapshot {
  EncodedKind kind = EncodedKind::FullSnapshot;
  VersionVector version;
  std::vector<Op> ops;
};

struct DecodedDelta {
  VersionVector from;
  VersionVector to;
  std::vector<Op> ops;
};

// A refused text; the message says what was wrong.
struct DecodeError {
  std::string message;
};

template <class T>
using DecodeResult = std::expected<T, DecodeError>;

// True when `field` is a field of `map` and `value` has its type.
bool field_accepts(MapId map, std::string_view field, const FieldValue& value);

std::string encode_snapshot(EncodedKind kind, const VersionVector& version, const std::vector<Op>& ops);
std::string encode_delta(const VersionVector& from, const VersionVector& to, const std::vector<Op>& ops);
std::string encode_version_vector(const VersionVector& version);

DecodeResult<DecodedSnapshot> decode_snapshot(std::string_view bytes);
DecodeResult<DecodedDelta> decode_delta(std::string_view bytes);
DecodeResult<VersionVector> decode_version_vector(std::string_view bytes);

}  // namespace parvix::store::sync
