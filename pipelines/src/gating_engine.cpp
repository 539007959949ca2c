// The gating engine: rules mode and sent-allowlist mode.
#include "parvix/pipelines/gating_engine.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>

#include "parvix/core/feature_profile.hpp"
#include "parvix/core/json.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/pipelines/denylists.hpp"
#include "parvix/pipelines/participant_domains.hpp"
#include "parvix/store/repo_settings.hpp"

namespace parvix::pipelines::gating {

namespace {

namespace uni = core::unicode;

std::string lower_or_empty(const std::optional<std::string>& text) { return text ? uni::to_lower(*text) : std::string(); }

// Between the first "@" and the next one (or the end); empty without an "@".
std::string sender_domain(std::string_view lower_address) {
  auto at = lower_address.find('@');
  if (at == std::string_view::npos) return {};
  auto rest = lower_address.substr(at + 1);
  return std::string(rest.substr(0, rest.find('@')));
}

bool is_regex_type(std::string_view type) {
  return type == "body_regex" || type == "sender_regex" || type == "subject_regex";
}

bool rule_matches(const CachedRule& rule, std::string_view from, std::string_view domain, std::string_view subject,
                  std::string_view body) {
  const auto& type = rule.row.rule.rule_type;
  const auto& pattern = rule.row.rule.pattern;
  if (type == "email") return uni::ascii_iequals(from, pattern);
  if (type == "domain") return uni::ascii_iequals(domain, pattern);
  if (!rule.compiled) return false;
  if (type == "sender_regex") return rule.compiled->is_match(from);
  if (type == "subject_regex") return rule.compiled->is_match(subject);
  if (type == "body_regex") return rule.compiled->is_match(body);
  return false;
}

GateAction level_from_score(std::int64_t score) {
  if (score >= 4) return GateAction::Full;
  if (score <= -5) return GateAction::Skip;
  return GateAction::Light;
}

std::string_view stage_format(GatingStage stage) {
  switch (stage) {
    case GatingStage::Extraction: return "rules_{}";
    case GatingStage::ProjectIdentification: return "rules_pi_{}";
    case GatingStage::ActionablePrompts: return "rules_ap_{}";
  }
  return "rules_{}";
}

GateDecision vip(std::string reason, GateAction action) {
  return GateDecision{std::move(reason), action != GateAction::Skip, action};
}

// A Full verdict already recorded for the thread.
bool thread_has_full_history(store::Connection& conn, const std::string& thread_id) {
  auto st = conn.prepare("SELECT decided_action FROM email_gating_results WHERE thread_id = ?", thread_id);
  if (!st) return false;
  bool full = false;
  auto r = st->for_each([&](const store::Row& row) {
    auto v = row.get<std::optional<std::string>>(0);
    if (v && *v && **v == "Full") full = true;
  });
  return r && full;
}

// A CRM company (an account imported from a CRM, not one created from a
// sender) that owns the registrable domain and is not archived.
GateResult<bool> is_crm_account_domain(store::Connection& conn, const std::string& domain) {
  auto found = conn.query_optional<std::int64_t>(
      "SELECT 1 FROM company_domains cd JOIN companies c ON c.id = cd.company_id "
      "WHERE lower(cd.domain) = ?1 AND c.status != 'archived' AND instr(COALESCE(c.external_source, ''), ':company:') > 0 "
      "UNION ALL "
      "SELECT 1 FROM companies c WHERE lower(c.registrable_domain) = ?1 AND c.status != 'archived' "
      "AND instr(COALESCE(c.external_source, ''), ':company:') > 0 LIMIT 1",
      domain);
  if (!found) return std::unexpected(found.error().text());
  return found->has_value();
}

}  // namespace

std::string_view gate_action_text(GateAction action) {
  switch (action) {
    case GateAction::Skip: return "Skip";
    case GateAction::Light: return "Light";
    case GateAction::Full: return "Full";
  }
  return "Light";
}

GateAction gate_action_from_text(std::string_view text) {
  if (text == "Skip") return GateAction::Skip;
  if (text == "Full") return GateAction::Full;
  return GateAction::Light;
}

std::string matched_rules_json(const std::vector<MatchedRule>& rules) {
  core::json::Ordered arr = core::json::Ordered::array();
  for (const auto& m : rules) {
    core::json::Ordered o;
    o["rule_id"] = m.rule_id;
    o["list_name"] = m.list_name;
    o["weight"] = m.weight;
    o["reason"] = m.reason;
    arr.push_back(std::move(o));
  }
  return arr.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::expected<std::vector<MatchedRule>, std::string> parse_matched_rules(std::string_view json) {
  auto v = nlohmann::json::parse(json, nullptr, false);
  if (v.is_discarded() || !v.is_array()) return std::unexpected(std::string("matched rules are not a JSON array"));
  std::vector<MatchedRule> out;
  for (const auto& item : v) {
    if (!item.is_object()) return std::unexpected(std::string("a matched rule is not an object"));
    auto id = item.find("rule_id");
    auto list = item.find("list_name");
    auto weight = item.find("weight");
    auto reason = item.find("reason");
    if (id == item.end() || !id->is_number_integer()) return std::unexpected(std::string("missing field `rule_id`"));
    if (list == item.end() || !list->is_string()) return std::unexpected(std::string("missing field `list_name`"));
    if (weight == item.end() || !weight->is_number_integer())
      return std::unexpected(std::string("missing field `weight`"));
    if (reason == item.end() || !reason->is_string()) return std::unexpected(std::string("missing field `reason`"));
    out.push_back({id->get<std::int64_t>(), list->get<std::string>(), weight->get<std::int64_t>(),
                   reason->get<std::string>()});
  }
  return out;
}

CachedRules CachedRules::make(std::vector<RuleRow> rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const RuleRow& a, const RuleRow& b) {
    if (a.priority != b.priority) return a.priority > b.priority;
    if (a.rule.list_id != b.rule.list_id) return a.rule.list_id < b.rule.list_id;
    return a.rule.id < b.rule.id;
  });
  CachedRules out;
  out.rules_.reserve(rows.size());
  for (auto& row : rows) {
    CachedRule cached{std::move(row), std::nullopt};
    if (is_regex_type(cached.row.rule.rule_type)) {
      // Patterns come from users: bounded matching.
      auto re = core::Regex::compile(cached.row.rule.pattern, core::RegexOptions{.untrusted = true});
      if (re) {
        cached.compiled = std::move(*re);
      } else {
        spdlog::warn("Invalid regex pattern '{}' in rule ID {}: {}", cached.row.rule.pattern, cached.row.rule.id,
                     re.error().message);
      }
    }
    out.rules_.push_back(std::move(cached));
  }
  return out;
}

GateResult<GateAction> process_email_with_cached_rules(store::Connection& conn, const core::Clock& clock,
                                                       const core::CanonicalEmail& email, const CachedRules& rules) {
  const std::string subject = lower_or_empty(email.subject);
  const std::string body = lower_or_empty(email.body_preview);
  const std::string from = lower_or_empty(email.from_email);
  const std::string domain = sender_domain(from);
  spdlog::trace("gating: processing email from={} domain={} rules={}", from, domain, rules.rules().size());

  std::int64_t score = 0;
  std::vector<MatchedRule> matched;
  std::optional<GateAction> forced;
  for (const auto& rule : rules.rules()) {
    spdlog::trace("gating: checking rule rule_type={} pattern={}", rule.row.rule.rule_type, rule.row.rule.pattern);
    if (!rule_matches(rule, from, domain, subject, body)) continue;
    score += rule.row.rule.weight;
    matched.push_back({rule.row.rule.id, rule.row.list_name, rule.row.rule.weight,
                       fmt::format("Matched {} rule: {}", rule.row.rule.rule_type, rule.row.rule.pattern)});
    const std::string& action = rule.row.rule.action_override ? *rule.row.rule.action_override : rule.row.default_action;
    if (!forced) forced = gate_action_from_text(action);
  }

  GateAction level = (forced && *forced != GateAction::Light) ? *forced : level_from_score(score);

  if (email.thread_id && level == GateAction::Skip && thread_has_full_history(conn, *email.thread_id)) {
    level = GateAction::Light;
    matched.push_back({0, "Thread Context", 0, "Upgraded from Skip to Light because thread has VIP/Full history"});
  }

  auto written = conn.execute(
      "INSERT INTO email_gating_results (message_id, thread_id, score, decided_action, matched_rules, created_at) "
      "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT(message_id) DO UPDATE SET score = excluded.score, "
      "decided_action = excluded.decided_action, matched_rules = excluded.matched_rules, "
      "created_at = excluded.created_at",
      email.source_message_id, email.thread_id, score, gate_action_text(level), matched_rules_json(matched),
      clock.unix_seconds());
  if (!written) return std::unexpected(written.error().text());
  return level;
}

GateResult<GateDecision> gate_vip_mode(store::Connection& conn, const core::CanonicalEmail& email, GatingStage stage) {
  // Only mail known to be outgoing passes unfiltered; a missing or unknown
  // direction is screened like inbound mail.
  if (uni::to_lower(uni::trim(email.direction)) == "outgoing") return vip("not_inbox", GateAction::Full);

  const std::string from = lower_or_empty(email.from_email);
  const std::string domain = sender_domain(from);

  if (stage != GatingStage::ActionablePrompts) {
    if (denylists::is_system_sender_email(from)) return vip("system_sender", GateAction::Skip);
    if (denylists::is_marketing_infra_domain(domain)) return vip("marketing_domain_blocked", GateAction::Skip);
    if (denylists::is_optout_message(email.subject, email.body_preview)) return vip("optout_message", GateAction::Skip);
  }

  // Domains added by hand may carry capitals: compare without regard to case.
  auto allowed = conn.query_optional<std::int64_t>(
      "SELECT 1 FROM sent_domain_allowlist WHERE lower(registrable_domain) = lower(?) LIMIT 1", domain);
  if (!allowed) return std::unexpected(allowed.error().text());
  if (*allowed) return vip("allowlisted_domain", GateAction::Full);

  const auto profile = core::resolve_feature_profile_state();
  if (profile.profile == core::FeatureProfile::EmailFiling || profile.options.email_filing_enabled) {
    const std::string registrable = get_registrable_domain(domain);
    const auto trimmed = uni::trim(registrable);
    if (!trimmed.empty()) {
      auto crm = is_crm_account_domain(conn, uni::to_lower(trimmed));
      if (!crm) return std::unexpected(crm.error());
      if (*crm) return vip("crm_account_domain", GateAction::Full);
    }
  }
  return vip("not_in_allowlist", GateAction::Skip);
}

GateResult<GateDecision> gate_email_for_stage_with_cached_rules(store::Connection& conn, const core::Clock& clock,
                                                                const core::CanonicalEmail& email,
                                                                const core::OnboardingSettings& settings,
                                                                GatingStage stage, const CachedRules& rules) {
  if (settings.gating_mode == core::GatingMode::SentAllowlist) return gate_vip_mode(conn, email, stage);
  auto level = process_email_with_cached_rules(conn, clock, email, rules);
  if (!level) return std::unexpected(level.error());
  std::string word = uni::ascii_lower(gate_action_text(*level));
  return GateDecision{fmt::format(fmt::runtime(stage_format(stage)), word), *level != GateAction::Skip, *level};
}

GateResult<GateDecision> gate_email_for_stage_with_settings(const store::ValidatedStore& store,
                                                            const core::CanonicalEmail& email,
                                                            const core::OnboardingSettings& settings,
                                                            GatingStage stage) {
  auto rows = store::get_all_enabled_rules_with_lists(store);
  if (!rows) return std::unexpected(rows.error().text());
  auto rules = CachedRules::make(std::move(*rows));
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error().text());
  return gate_email_for_stage_with_cached_rules(**conn, store.clock(), email, settings, stage, rules);
}

GateResult<GateDecision> gate_email_for_stage(const store::ValidatedStore& store, const core::CanonicalEmail& email,
                                              GatingStage stage) {
  auto settings = store::get_settings(store);
  if (!settings) return std::unexpected(settings.error().text());
  return gate_email_for_stage_with_settings(store, email, *settings, stage);
}

}  // namespace parvix::pipelines::gating
