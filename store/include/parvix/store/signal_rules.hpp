#pragma once
// The gating signal rules of every enabled list, handed to gating in one read.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "parvix/store/error.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::store {

namespace types::gating {

// One rule of a signal list: a sender, domain, subject, body, header or link
// pattern with its weight and an optional action that overrides the list's.
struct SignalRule {
  std::int64_t id = 0;
  std::int64_t list_id = 0;
  std::string rule_type;
  std::string pattern;
  std::int64_t weight = 0;
  std::optional<std::string> action_override;  // "Skip", "Light" or "Full"
  std::int64_t created_at = 0;
  bool operator==(const SignalRule&) const = default;
};

// A rule with its list's default action, priority and name.
struct SignalRuleWithList {
  SignalRule rule;
  std::string default_action;
  std::int64_t priority = 0;
  std::string list_name;
  bool operator==(const SignalRuleWithList&) const = default;
};

}  // namespace types::gating

// The rules of the enabled lists, highest list priority first; words as stored.
StoreResult<std::vector<types::gating::SignalRuleWithList>> get_all_enabled_rules_with_lists(
    const ValidatedStore& store);

}  // namespace parvix::store
