#pragma once
// Per-mail, per-stage gating: Skip, Light or Full from the user's weighted rule
// lists (rules mode, recorded in email_gating_results) or from the deny lists,
// the sent-domain allowlist and the CRM's company domains (sent-allowlist mode,
// nothing recorded).
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/clock.hpp"
#include "parvix/core/mail_records.hpp"
#include "parvix/core/regex.hpp"
#include "parvix/core/settings.hpp"
#include "parvix/store/signal_rules.hpp"
#include "parvix/store/sqlite.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::pipelines::gating {

// Ordered: Skip is the lowest level.
enum class GateAction { Skip, Light, Full };
// "Skip", "Light" or "Full", as the tables hold them.
std::string_view gate_action_text(GateAction action);
// Exactly "Skip" and "Full" name those levels; any other text acts as Light.
GateAction gate_action_from_text(std::string_view text);

enum class GatingStage { Extraction, ProjectIdentification, ActionablePrompts };

struct GateDecision {
  std::string reason;
  bool allow = false;
  GateAction action = GateAction::Light;
  bool operator==(const GateDecision&) const = default;
};

struct MatchedRule {
  std::int64_t rule_id = 0;
  std::string list_name;
  std::int64_t weight = 0;
  std::string reason;
  bool operator==(const MatchedRule&) const = default;
};

// The stored JSON array (keys rule_id, list_name, weight, reason; "[]" when empty).
std::string matched_rules_json(const std::vector<MatchedRule>& rules);
// Reads a stored array back; every entry needs all four keys.
std::expected<std::vector<MatchedRule>, std::string> parse_matched_rules(std::string_view json);

using RuleRow = store::types::gating::SignalRuleWithList;

struct CachedRule {
  RuleRow row;
  std::optional<core::Regex> compiled;  // regex rules only; none when the pattern does not compile
};

// The enabled rules compiled once, in the order they are tried: list priority
// highest first, then list id, then rule id, so that the first match (which
// forces the level) does not depend on the order the store yields.
class CachedRules {
 public:
  static CachedRules make(std::vector<RuleRow> rows);
  const std::vector<CachedRule>& rules() const { return rules_; }

 private:
  std::vector<CachedRule> rules_;
};

// Errors are the store error's message text.
template <class T>
using GateResult = std::expected<T, std::string>;

// Scores the mail in rules mode, records the verdict and returns the level.
GateResult<GateAction> process_email_with_cached_rules(store::Connection& conn, const core::Clock& clock,
                                                       const core::CanonicalEmail& email, const CachedRules& rules);

// The sent-allowlist gate; reads no rule lists and writes nothing.
GateResult<GateDecision> gate_vip_mode(store::Connection& conn, const core::CanonicalEmail& email, GatingStage stage);

// The decision for one stage in the settings' gating mode.
GateResult<GateDecision> gate_email_for_stage_with_cached_rules(store::Connection& conn, const core::Clock& clock,
                                                                const core::CanonicalEmail& email,
                                                                const core::OnboardingSettings& settings,
                                                                GatingStage stage, const CachedRules& rules);

// Reads and compiles the enabled rules for this one call.
GateResult<GateDecision> gate_email_for_stage_with_settings(const store::ValidatedStore& store,
                                                            const core::CanonicalEmail& email,
                                                            const core::OnboardingSettings& settings,
                                                            GatingStage stage);

// Single-mail convenience: reads the settings record, then as above.
GateResult<GateDecision> gate_email_for_stage(const store::ValidatedStore& store, const core::CanonicalEmail& email,
                                              GatingStage stage);

}  // namespace parvix::pipelines::gating
