#pragma once
// The user's writing rules for drafted replies: the instruction block given to
// the drafting model and the check run over what it returns.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "parvix/core/json.hpp"

namespace parvix::core {

struct WritingRules {
  std::vector<std::string> banned_words;  // as typed; blank entries are ignored
  bool strip_em_dashes = false;
  std::optional<std::string> greeting;  // may hold "{placeholders}"
  std::optional<std::string> signoff;
  bool prompt_block_enabled = false;

  // At least one non-blank banned entry, em-dash removal, or a non-blank greeting or sign-off.
  bool is_active() const;

  static constexpr std::string_view json_name = "WritingRules";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
  bool operator==(const WritingRules&) const = default;
};

}  // namespace parvix::core

namespace parvix::core::writing_rules {

// The draft with em dashes replaced (when asked for) and one note per broken
// rule: dashes, banned words in list order, sign-off, greeting.
std::pair<std::string, std::vector<std::string>> apply_writing_rules(std::string_view draft, const WritingRules& rules);

// The instruction block appended to the drafting system prompt (it starts with
// two line breaks); empty when the rules are absent, not active or the block is off.
std::string render_prompt_block(const std::optional<WritingRules>& rules);

}  // namespace parvix::core::writing_rules
