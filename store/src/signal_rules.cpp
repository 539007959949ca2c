// The enabled gating signal rules with their lists.
#include "parvix/store/signal_rules.hpp"

#include "repo_support.hpp"

namespace parvix::store {

StoreResult<std::vector<types::gating::SignalRuleWithList>> get_all_enabled_rules_with_lists(
    const ValidatedStore& store) {
  using types::gating::SignalRuleWithList;
  return repo_detail::fetch_all<SignalRuleWithList>(
      store,
      "SELECT r.id AS rule_id, r.list_id AS list_id, r.rule_type AS rule_type, r.pattern AS pattern,"
      " r.weight AS weight, r.action_override AS action_override, r.created_at AS rule_created_at,"
      " l.default_action AS default_action, l.priority AS priority, l.name AS list_name"
      " FROM signal_rules r JOIN signal_lists l ON l.id = r.list_id WHERE l.enabled = 1"
      " ORDER BY l.priority DESC",
      [](const Row& row) -> StoreResult<SignalRuleWithList> {
        SignalRuleWithList out;
        std::optional<StoreError> e;
        using repo_detail::read_named;
        read_named(row, "rule_id", out.rule.id, e);
        read_named(row, "list_id", out.rule.list_id, e);
        read_named(row, "rule_type", out.rule.rule_type, e);
        read_named(row, "pattern", out.rule.pattern, e);
        read_named(row, "weight", out.rule.weight, e);
        read_named(row, "action_override", out.rule.action_override, e);
        read_named(row, "rule_created_at", out.rule.created_at, e);
        read_named(row, "default_action", out.default_action, e);
        read_named(row, "priority", out.priority, e);
        read_named(row, "list_name", out.list_name, e);
        if (e) return std::unexpected(std::move(*e));
        return out;
      });
}

}  // namespace parvix::store
