// The binary encoding of sync snapshots, deltas and version vectors.
#include "parvix/store/sync_encoding.hpp"

#include <cstring>
#include <optional>

#include "parvix/core/hash.hpp"
#include "parvix/core/unicode.hpp"

namespace parvix::store::sync {

namespace {

constexpr std::string_view kDocMagic = "PXSD";
constexpr std::string_view kVectorMagic = "PXVV";
constexpr std::uint8_t kFormatVersion = 1;
constexpr std::size_t kCheckBytes = 4;

enum class ValueTag : std::uint8_t { Text = 1, Integer = 2 };

std::string check_of(std::string_view bytes) {
  auto digest = core::sha256(bytes);
  return std::string(reinterpret_cast<const char*>(digest.data()), kCheckBytes);
}

class Writer {
 public:
  void raw(std::string_view bytes) { out_.append(bytes); }
  void byte(std::uint8_t b) { out_.push_back(static_cast<char>(b)); }
  void varint(std::uint64_t v) {
    while (v >= 0x80) {
      byte(static_cast<std::uint8_t>(v | 0x80));
      v >>= 7;
    }
    byte(static_cast<std::uint8_t>(v));
  }
  void text(std::string_view s) {
    varint(s.size());
    raw(s);
  }
  void vector(const VersionVector& vv) {
    varint(vv.size());
    for (const auto& [peer, counter] : vv) {
      varint(peer);
      varint(counter);
    }
  }
  void op(const Op& op) {
    varint(op.peer);
    varint(op.counter);
    varint(op.lamport);
    byte(static_cast<std::uint8_t>(op.map));
    text(op.key);
    byte(op.is_delete ? 1 : 0);
    if (op.is_delete) return;
    text(op.field);
    if (const auto* s = std::get_if<std::string>(&op.value)) {
      byte(static_cast<std::uint8_t>(ValueTag::Text));
      text(*s);
    } else {
      auto i = std::get<std::int64_t>(op.value);
      byte(static_cast<std::uint8_t>(ValueTag::Integer));
      varint((static_cast<std::uint64_t>(i) << 1) ^ static_cast<std::uint64_t>(i >> 63));
    }
  }
  std::string finish() {
    out_ += check_of(out_);
    return std::move(out_);
  }

 private:
  std::string out_;
};

std::string header(std::string_view magic, EncodedKind kind) {
  std::string h(magic);
  h.push_back(static_cast<char>(kFormatVersion));
  h.push_back(static_cast<char>(kind));
  return h;
}

class Reader {
 public:
  explicit Reader(std::string_view body) : in_(body) {}

  bool failed() const { return error_.has_value(); }
  DecodeError error() const { return DecodeError{error_.value_or("unreadable")}; }
  bool at_end() const { return pos_ == in_.size(); }

  std::uint8_t byte() {
    if (failed()) return 0;
    if (pos_ >= in_.size()) return fail("the text ends early"), 0;
    return static_cast<std::uint8_t>(in_[pos_++]);
  }
  std::uint64_t varint() {
    std::uint64_t v = 0;
    for (int i = 0; i < 10; ++i) {
      auto b = byte();
      if (failed()) return 0;
      if (i == 9 && b > 1) return fail("a number is larger than 64 bits"), 0;
      v |= static_cast<std::uint64_t>(b & 0x7f) << (7 * i);
      if (!(b & 0x80)) {
        if (i > 0 && b == 0) return fail("a number has an overlong form"), 0;
        return v;
      }
    }
    return fail("a number is longer than 10 bytes"), 0;
  }
  std::string text() {
    auto n = varint();
    if (failed()) return {};
    if (n > in_.size() - pos_) return fail("a text runs past the end"), std::string();
    std::string s(in_.substr(pos_, n));
    pos_ += n;
    if (!core::unicode::is_valid_utf8(s)) return fail("a text is not valid UTF-8"), std::string();
    return s;
  }
  VersionVector vector() {
    VersionVector vv;
    auto n = varint();
    // Each entry takes at least two bytes.
    if (!failed() && n > (in_.size() - pos_) / 2) fail("a version vector is longer than the text");
    std::optional<std::uint64_t> last;
    for (std::uint64_t i = 0; i < n && !failed(); ++i) {
      auto peer = varint();
      auto counter = varint();
      if (failed()) break;
      if (last && peer <= *last) return fail("a version vector is not in ascending peer order"), VersionVector();
      if (counter == 0) return fail("a version vector holds a zero counter"), VersionVector();
      vv.emplace(peer, counter);
      last = peer;
    }
    return vv;
  }
  std::vector<Op> ops() {
    std::vector<Op> out;
    auto n = varint();
    // Each op takes at least seven bytes.
    if (!failed() && n > (in_.size() - pos_) / 7) fail("the op count is larger than the text");
    for (std::uint64_t i = 0; i < n && !failed(); ++i) out.push_back(op());
    return out;
  }

  void fail(std::string message) {
    if (!error_) error_ = std::move(message);
  }

 private:
  Op op() {
    Op op;
    op.peer = varint();
    op.counter = varint();
    op.lamport = varint();
    auto map = byte();
    op.key = text();
    auto kind = byte();
    if (failed()) return op;
    if (op.counter == 0 || op.lamport == 0) return fail("an op has a zero counter or clock"), op;
    if (map > 1) return fail("an op names an unknown map"), op;
    op.map = static_cast<MapId>(map);
    if (kind == 1) {
      op.is_delete = true;
      return op;
    }
    if (kind != 0) return fail("an op has an unknown kind"), op;
    op.field = text();
    auto tag = byte();
    if (failed()) return op;
    if (tag == static_cast<std::uint8_t>(ValueTag::Text)) {
      op.value = text();
    } else if (tag == static_cast<std::uint8_t>(ValueTag::Integer)) {
      auto z = varint();
      op.value = static_cast<std::int64_t>((z >> 1) ^ (~(z & 1) + 1));
    } else {
      return fail("an op has an unknown value type"), op;
    }
    if (!failed() && !field_accepts(op.map, op.field, op.value)) fail("an op sets an unknown field or a wrong type");
    return op;
  }

  std::string_view in_;
  std::size_t pos_ = 0;
  std::optional<std::string> error_;
};

// Checks magic, version, kind and check bytes; the body between header and check.
DecodeResult<std::string_view> open_frame(std::string_view bytes, std::string_view magic,
                                          std::initializer_list<EncodedKind> kinds, EncodedKind& kind_out) {
  constexpr std::size_t header_size = 6;
  if (bytes.size() < header_size + kCheckBytes) return std::unexpected(DecodeError{"the text is too short"});
  if (bytes.substr(0, 4) != magic) return std::unexpected(DecodeError{"the text is not a sync document encoding"});
  if (static_cast<std::uint8_t>(bytes[4]) != kFormatVersion)
    return std::unexpected(DecodeError{"unsupported format version " + std::to_string(static_cast<std::uint8_t>(bytes[4]))});
  auto kind = static_cast<EncodedKind>(static_cast<std::uint8_t>(bytes[5]));
  bool known = false;
  for (auto k : kinds) known = known || k == kind;
  if (!known) return std::unexpected(DecodeError{"the text is not of the expected kind"});
  auto signed_part = bytes.substr(0, bytes.size() - kCheckBytes);
  if (check_of(signed_part) != bytes.substr(bytes.size() - kCheckBytes))
    return std::unexpected(DecodeError{"the check bytes do not match: the text is damaged"});
  kind_out = kind;
  return signed_part.substr(header_size);
}

}  // namespace

bool field_accepts(MapId map, std::string_view field, const FieldValue& value) {
  bool is_text = std::holds_alternative<std::string>(value);
  if (map == MapId::Nodes) {
    if (field == "label" || field == "properties") return is_text;
    if (field == "email_id" || field == "updated_at") return !is_text;
    return false;
  }
  if (field == "from" || field == "to" || field == "rel") return is_text;
  if (field == "email_id" || field == "created_at") return !is_text;
  return false;
}

std::string encode_snapshot(EncodedKind kind, const VersionVector& version, const std::vector<Op>& ops) {
  Writer w;
  w.raw(header(kDocMagic, kind));
  w.vector(version);
  w.varint(ops.size());
  for (const auto& op : ops) w.op(op);
  return w.finish();
}

std::string encode_delta(const VersionVector& from, const VersionVector& to, const std::vector<Op>& ops) {
  Writer w;
  w.raw(header(kDocMagic, EncodedKind::Delta));
  w.vector(from);
  w.vector(to);
  w.varint(ops.size());
  for (const auto& op : ops) w.op(op);
  return w.finish();
}

std::string encode_version_vector(const VersionVector& version) {
  Writer w;
  w.raw(header(kVectorMagic, EncodedKind::Vector));
  w.vector(version);
  return w.finish();
}

DecodeResult<DecodedSnapshot> decode_snapshot(std::string_view bytes) {
  DecodedSnapshot out;
  auto body = open_frame(bytes, kDocMagic, {EncodedKind::FullSnapshot, EncodedKind::CompactedSnapshot}, out.kind);
  if (!body) return std::unexpected(body.error());
  Reader r(*body);
  out.version = r.vector();
  out.ops = r.ops();
  if (!r.failed() && !r.at_end()) r.fail("bytes are left after the last op");
  if (r.failed()) return std::unexpected(r.error());
  return out;
}

DecodeResult<DecodedDelta> decode_delta(std::string_view bytes) {
  EncodedKind kind{};
  auto body = open_frame(bytes, kDocMagic, {EncodedKind::Delta}, kind);
  if (!body) return std::unexpected(body.error());
  Reader r(*body);
  DecodedDelta out;
  out.from = r.vector();
  out.to = r.vector();
  out.ops = r.ops();
  if (!r.failed() && !r.at_end()) r.fail("bytes are left after the last op");
  if (r.failed()) return std::unexpected(r.error());
  // A sender's version only grows, and a delta holds only ops after its start.
  for (const auto& [peer, from] : out.from) {
    auto it = out.to.find(peer);
    if (it == out.to.end() || it->second < from)
      return std::unexpected(DecodeError{"the delta ends before it starts"});
  }
  for (const auto& op : out.ops) {
    auto it = out.from.find(op.peer);
    if (it != out.from.end() && op.counter <= it->second)
      return std::unexpected(DecodeError{"the delta holds an op from before its start"});
  }
  return out;
}

DecodeResult<VersionVector> decode_version_vector(std::string_view bytes) {
  EncodedKind kind{};
  auto body = open_frame(bytes, kVectorMagic, {EncodedKind::Vector}, kind);
  if (!body) return std::unexpected(body.error());
  Reader r(*body);
  auto vv = r.vector();
  if (!r.failed() && !r.at_end()) r.fail("bytes are left after the version vector");
  if (r.failed()) return std::unexpected(r.error());
  return vv;
}

}  // namespace parvix::store::sync
