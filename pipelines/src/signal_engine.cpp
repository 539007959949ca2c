// The signal engine over the built-in or a stored signal schema.
#include "parvix/pipelines/signal_engine.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "parvix/core/unicode.hpp"

namespace parvix::pipelines {

namespace {

namespace uni = core::unicode;

bool matches(const std::optional<core::Regex>& re, std::string_view text) { return re && re->is_match(text); }

bool contains_any(const std::vector<std::string>& keywords, std::string_view lower) {
  return std::any_of(keywords.begin(), keywords.end(),
                     [&](const std::string& k) { return lower.find(k) != std::string_view::npos; });
}

std::size_t count_matches(const std::optional<core::Regex>& re, std::string_view text) {
  return re ? re->find_all(text).size() : 0;
}

std::vector<std::string> lowered(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  for (const auto& w : words) out.push_back(uni::to_lower(w));
  return out;
}

}  // namespace

std::optional<core::Regex> signal_engine::compile_any(const std::vector<std::string>& patterns) {
  std::vector<std::string> kept;
  for (const auto& p : patterns)
    if (core::Regex::compile(p)) kept.push_back(p);
  if (kept.empty()) return std::nullopt;
  std::string joined;
  if (kept.size() == 1) {
    joined = kept.front();
  } else {
    joined = "(?:";
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (i) joined += '|';
      joined += kept[i];
    }
    joined += ')';
  }
  auto re = core::Regex::compile(joined, core::RegexOptions{.caseless = true});
  if (!re) return std::nullopt;
  return std::move(*re);
}

namespace {
nlohmann::ordered_json opt(const std::optional<std::string>& s) { return s ? nlohmann::ordered_json(*s) : nullptr; }
}  // namespace

std::string signal_engine::decisions_json(const std::vector<ExtractedDecision>& decisions) {
  auto arr = nlohmann::ordered_json::array();
  for (const auto& d : decisions)
    arr.push_back({{"statement", d.statement}, {"owner", opt(d.owner)}, {"date", opt(d.date)},
                   {"confidence", d.confidence}});
  return arr.dump();
}

std::string signal_engine::open_issues_json(const std::vector<ExtractedIssue>& issues) {
  auto arr = nlohmann::ordered_json::array();
  for (const auto& i : issues)
    arr.push_back({{"statement", i.statement},
                   {"severity", opt(i.severity)},
                   {"owner", opt(i.owner)},
                   {"due_date", opt(i.due_date)},
                   {"confidence", i.confidence}});
  return arr.dump();
}

SignalEngine SignalEngine::with_schema(const store::types::settings::SignalSchema& schema) {
  using signal_engine::compile_any;
  SignalEngine e;
  e.name_ = schema.name;
  e.blocker_keywords_ = lowered(schema.blocker_keywords);
  e.fyi_keywords_ = lowered(schema.fyi_keywords);
  e.strong_negative_keywords_ = lowered(schema.strong_negative_keywords);
  e.decision_ = compile_any(schema.decision_patterns);
  e.request_ = compile_any(schema.request_patterns);
  e.risk_ = compile_any(schema.risk_patterns);
  e.issue_ = compile_any(schema.issue_patterns);
  e.admin_ = compile_any(schema.admin_patterns);
  e.high_ = compile_any(schema.high_urgency_patterns);
  e.medium_ = compile_any(schema.medium_urgency_patterns);
  e.negative_ = compile_any(schema.negative_sentiment_patterns);
  e.positive_ = compile_any(schema.positive_sentiment_patterns);
  return e;
}

SignalResult SignalEngine::classify(const content::EmailContent& content) const {
  const std::string& body = content.text;
  const std::string text = content.subject.value_or("") + " " + body;
  const std::string lower = uni::to_lower(text);
  SignalResult r;
  auto& s = r.signals;
  auto& codes = r.reason_codes;
  const bool has_question = text.find('?') != std::string::npos;

  if (matches(issue_, text)) {
    codes.push_back("matched_issue_pattern");
    if (contains_any(blocker_keywords_, lower)) {
      codes.push_back("contains_blocker_keyword");
      s.category = "blocker";
    } else {
      s.category = "issue";
    }
  } else if (matches(risk_, text)) {
    codes.push_back("matched_risk_pattern");
    s.category = "risk";
  } else if (matches(decision_, text)) {
    codes.push_back("matched_decision_pattern");
    s.category = "decision";
  } else if (matches(request_, text) || has_question) {
    if (std::count(text.begin(), text.end(), '?') > 2) {
      codes.push_back("multiple_questions");
      s.category = "question";
    } else {
      codes.push_back("matched_request_pattern");
      s.category = "request";
    }
  } else if (matches(admin_, text)) {
    codes.push_back("matched_admin_pattern");
    s.category = "administrative";
  } else if (contains_any(fyi_keywords_, lower)) {
    codes.push_back("contains_fyi_keyword");
    s.category = "fyi";
  } else {
    codes.push_back("default_to_update");
    s.category = "update";
  }

  if (matches(high_, text)) {
    codes.push_back("matched_high_urgency_pattern");
    s.urgency = "high";
  } else if (matches(medium_, text)) {
    codes.push_back("matched_medium_urgency_pattern");
    s.urgency = "medium";
  } else {
    codes.push_back("default_urgency");
    s.urgency = "low";
  }

  if (matches(request_, text) || has_question) {
    codes.push_back("matched_ask_pattern");
    s.intent = "ask";
  } else if (matches(risk_, text) || matches(issue_, text)) {
    codes.push_back("matched_escalate_pattern");
    s.intent = "escalate";
  } else if (matches(decision_, text)) {
    codes.push_back("matched_commit_pattern");
    s.intent = "commit";
  } else {
    codes.push_back("default_intent");
    s.intent = "inform";
  }

  const std::size_t neg = count_matches(negative_, body);
  const std::size_t pos = count_matches(positive_, body);
  if (neg > pos) {
    if (contains_any(strong_negative_keywords_, uni::to_lower(body))) {
      codes.push_back("strong_negative_sentiment");
      s.sentiment = "hostile";
    } else {
      codes.push_back("negative_sentiment");
      s.sentiment = "concerned";
    }
  } else if (pos > neg) {
    codes.push_back("positive_sentiment");
    s.sentiment = "positive";
  } else {
    codes.push_back("neutral_sentiment");
    s.sentiment = "neutral";
  }

  std::size_t start = 0;
  while (start <= body.size()) {
    auto end = body.find('\n', start);
    if (end == std::string::npos) end = body.size();
    std::string_view line(body.data() + start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    start = end + 1;
    if (matches(decision_, line)) s.decisions.push_back({std::string(uni::trim(line)), {}, {}, 0.6});
    if (matches(issue_, line)) {
      std::string sev = contains_any(blocker_keywords_, uni::to_lower(line)) ? "high" : "medium";
      s.open_issues.push_back({std::string(uni::trim(line)), sev, {}, {}, 0.6});
    }
    if (end == body.size()) break;
  }

  double confidence = (matches(decision_, text) || matches(issue_, text)) ? 0.7 : 0.5;
  if (s.urgency == "high") confidence += 0.1;
  s.overall_confidence = std::min(confidence, 1.0);
  s.extractor_kind = "signal_engine:" + name_;
  s.extractor_version = "1.1.0";
  r.confidence = s.overall_confidence;
  return r;
}

}  // namespace parvix::pipelines
