#pragma once
// Reading a chat answer while it streams: the decoded characters of its
// "answer" string as they arrive, and each complete content block of its
// "content_blocks" array as soon as its object closes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "parvix/core/json.hpp"

namespace parvix::pipelines::chat::answer {

struct AnswerStreamUpdate {
  struct Text {
    std::string text;  // newly decoded characters only
    bool operator==(const Text&) const = default;
  };
  struct Block {
    core::json::Ordered block;  // the block in its normalised JSON form
    bool operator==(const Block&) const = default;
  };
  std::variant<Text, Block> value;
  bool operator==(const AnswerStreamUpdate&) const = default;
};

// One parser per streamed model call; fed by one owner, never reset.
class AnswerStreamParser {
 public:
  enum class Phase : std::uint8_t { SeekAnswer, InAnswer, SeekBlocks, InBlocks, Done };

  // Appends the piece and returns what it completed, in order.
  std::vector<AnswerStreamUpdate> push(std::string_view piece);

  Phase phase() const { return phase_; }

 private:
  bool step(std::vector<AnswerStreamUpdate>& out);
  void decode_answer(std::vector<AnswerStreamUpdate>& out);
  void scan_blocks(std::vector<AnswerStreamUpdate>& out);

  std::string buffer_;
  std::size_t cursor_ = 0;
  Phase phase_ = Phase::SeekAnswer;
  bool in_string_ = false;
  bool escaped_ = false;
  std::size_t depth_ = 0;
  std::optional<std::size_t> object_start_;
};

// Where the value of `"key"` begins (just after `opener`), searching from
// `from`; none when no match is followed by white space, ":", white space and
// the opener (yet).
std::optional<std::size_t> value_start(std::string_view text, std::size_t from, std::string_view key, char opener);

}  // namespace parvix::pipelines::chat::answer
