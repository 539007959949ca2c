// Ranking intents of chat questions and the workspace rollup they read.
#include "parvix/pipelines/chat_retrieval_ranking_intent.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <array>
#include <string>
#include <utility>

#include "chat_retrieval_sql.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/pipelines/chat_retrieval_text.hpp"
#include "parvix/pipelines/chat_retrieval_workspace.hpp"

namespace parvix::pipelines::chat::retrieval::ranking_intent {

namespace {

// A pattern that fails to compile is logged with the message that names it and
// then matches nothing, so one bad pattern never stops the chat.
std::optional<core::Regex> compile_fixed(std::string_view what, std::string_view pattern) {
  auto re = core::Regex::compile(pattern, core::RegexOptions{.caseless = true});
  if (!re) {
    spdlog::error("chat retrieval: static {} regex must compile: {}", what, re.error().message);
    return std::nullopt;
  }
  return std::move(*re);
}

const core::Regex* get(const std::optional<core::Regex>& re) { return re ? &*re : nullptr; }

constexpr std::string_view kTopByScore =
    R"(\b(top\s+(?:\d+\s+)?(?:deals?|projects?)|top\s+scoring\s+(?:deals?|projects?)|top\s+(?:by\s+)?(?:score|confidence))"
    R"(|highest\s+(?:scoring|confidence|score|ranked)|best\s+(?:scoring|deals?|projects?|performing)|leading\s+deals?)\b)";
constexpr std::string_view kBottomByScore =
    R"(\b((?:lowest|worst|weakest|poorest)\s+(?:scoring|score|confidence|deals?|projects?))"
    R"(|bottom\s+(?:\d+\s+)?(?:deals?|projects?)|underperform(?:ing|ers?))\b)";
constexpr std::string_view kTopByAmount =
    R"(\b(biggest\s+(?:deals?|projects?|opportunit(?:y|ies)))"
    R"(|largest\s+(?:deals?|projects?|opportunit(?:y|ies)|by\s+(?:value|amount|size)))"
    R"(|top\s+(?:by\s+)?(?:value|amount|size|arr|mrr|revenue)|highest\s+(?:value|amount|size|arr|mrr|revenue))\b)";
constexpr std::string_view kMostOpenIssues =
    R"(\b(most\s+(?:open\s+)?(?:issues?|blockers?|risks?|problems?)|(?:highest|most)\s+risk|(?:biggest|worst)\s+blockers?)"
    R"(|deals?\s+with\s+(?:the\s+)?most\s+(?:open\s+)?(?:issues?|blockers?|risks?)|which\s+deals?\s+are\s+blocked)\b)";
constexpr std::string_view kStalestActivity =
    R"(\b(stal(?:e|est)|inactive|no\s+(?:recent\s+)?(?:activity|contact)|(?:no|nothing|haven'?t)\s+heard\s+from)"
    R"(|dormant|quiet\s+deals?|(?:untouched|cold)\s+deals?|longest\s+since)\b)";
constexpr std::string_view kSoonestClosing =
    R"(\b(closing\s+(?:soon|this\s+(?:week|month|quarter)|next\s+(?:week|month|quarter))|due\s+to\s+close)"
    R"(|upcoming\s+close|(?:expected|projected|likely|going|about|set)\s+to\s+(?:close|land)|nearest\s+close)"
    R"(|(?:will|can|could|should|might)\s+(?:we\s+)?(?:close|land)|what'?s\s+closing)"
    R"(|(?:close|land|closing|landing)\s+(?:in|by|before)\s+(?:q[1-4]|this|next|the|end))"
    R"(|commit(?:ted|s)?\s+(?:for|this|next|deals?)|(?:most|highest)\s+likely\s+to\s+(?:close|win|land))\b)";
constexpr std::string_view kWorkspaceSummary =
    R"(\b((?:status\s+)?(?:roll[\s-]?up|rundown|round[\s-]?up))"
    R"(|(?:give|show|provide)\s+(?:me\s+)?(?:a\s+)?(?:summary|overview|rundown|status))"
    R"(|(?:summar(?:y|ize|ise))\s+(?:of\s+)?(?:(?:all|every|my|the|our)\s+){1,3}(?:deals?|projects?|matters?|pipeline))"
    R"(|(?:overview|snapshot|state)\s+of\s+(?:all|every|everything|my|the|things|the\s+world))"
    R"(|(?:how|where)\s+(?:are\s+)?(?:we|things|my\s+deals?)\s+(?:doing|standing|at|going))"
    R"(|what'?s\s+(?:going\s+on|happening)\s+(?:across|with|in))"
    R"(|across\s+(?:all|every|the)\s+(?:deals?|projects?|matters?))"
    R"(|pipeline\s+(?:overview|summary|status|health|review))"
    R"(|status\s+of\s+(?:all|every|my|the)\s+(?:active\s+)?(?:deals?|projects?|matters?))\b)";

struct IntentWords {
  RankingIntent intent;
  std::string_view name;
  std::array<std::string_view, 5> words;
};

constexpr std::array<IntentWords, 6> kIntentWords{{
    {RankingIntent::TopByScore, "TopByScore", {"top_by_score", "topbyscore", "best_score", "highest_score", ""}},
    {RankingIntent::BottomByScore, "BottomByScore", {"lowest_score", "bottom_by_score", "weakest", "", ""}},
    {RankingIntent::TopByAmount, "TopByAmount", {"by_value", "by_amount", "top_by_amount", "biggest", "largest"}},
    {RankingIntent::MostOpenIssues,
     "MostOpenIssues",
     {"most_issues", "most_open_issues", "highest_risk", "most_blockers", ""}},
    {RankingIntent::StalestActivity, "StalestActivity", {"stale", "stalest", "stalest_activity", "inactive", ""}},
    {RankingIntent::SoonestClosing, "SoonestClosing", {"closing", "closing_soon", "soonest_closing", "", ""}},
}};

}  // namespace

std::string_view ranking_intent_name(RankingIntent intent) {
  return kIntentWords[static_cast<std::size_t>(intent)].name;
}

const core::Regex* ranking_intent_pattern(RankingIntent intent) {
  switch (intent) {
    case RankingIntent::TopByScore: {
      static const auto re = compile_fixed("TopByScore", kTopByScore);
      return get(re);
    }
    case RankingIntent::BottomByScore: {
      static const auto re = compile_fixed("BottomByScore", kBottomByScore);
      return get(re);
    }
    case RankingIntent::TopByAmount: {
      static const auto re = compile_fixed("TopByAmount", kTopByAmount);
      return get(re);
    }
    case RankingIntent::MostOpenIssues: {
      static const auto re = compile_fixed("MostOpenIssues", kMostOpenIssues);
      return get(re);
    }
    case RankingIntent::StalestActivity: {
      static const auto re = compile_fixed("StalestActivity", kStalestActivity);
      return get(re);
    }
    case RankingIntent::SoonestClosing: {
      static const auto re = compile_fixed("SoonestClosing", kSoonestClosing);
      return get(re);
    }
  }
  return nullptr;
}

const core::Regex* RE_WORKSPACE_SUMMARY() {
  static const auto re = compile_fixed("workspace-summary", kWorkspaceSummary);
  return get(re);
}

std::vector<RankingIntent> detect_ranking_intents(std::string_view question) {
  std::vector<RankingIntent> out;
  const std::string_view trimmed = core::unicode::trim(question);
  if (trimmed.empty()) return out;
  for (RankingIntent intent : kAllRankingIntents) {
    const core::Regex* re = ranking_intent_pattern(intent);
    if (re && re->is_match(trimmed)) out.push_back(intent);
  }
  return out;
}

std::optional<RankingIntent> ranking_intent_from_str(std::string_view text) {
  const std::string word = core::unicode::to_lower(core::unicode::trim(text));
  if (word.empty()) return std::nullopt;
  for (const auto& entry : kIntentWords)
    for (std::string_view w : entry.words)
      if (!w.empty() && w == word) return entry.intent;
  return std::nullopt;
}

namespace {

using sql::Row;

constexpr std::string_view kLiveProject = "LOWER(COALESCE(p.status, '')) NOT LIKE '%archived%'";

std::optional<std::string> status_detail(const Row& row) {
  std::string status = row.get_or<std::string>("status", "");
  if (status.empty()) return std::nullopt;
  return fmt::format("status: {}", status);
}

types::RankedProject ranked(const Row& row, std::string metric, std::optional<std::string> detail) {
  types::RankedProject p;
  p.project_id = row.get_or<std::int64_t>("project_id", 0);
  p.name = row.get_or<std::string>("name", "");
  p.metric = std::move(metric);
  p.detail = std::move(detail);
  return p;
}

template <class MetricFn>
store::StoreResult<std::vector<types::RankedProject>> read_ranking(const store::ValidatedStore& store,
                                                                   const std::string& sql_text,
                                                                   std::vector<store::SqlValue> args,
                                                                   bool with_detail, MetricFn metric) {
  std::vector<types::RankedProject> out;
  PARVIX_TRY(sql::each_row(store, sql_text, args, [&](const Row& row) {
    out.push_back(ranked(row, metric(row), with_detail ? status_detail(row) : std::nullopt));
  }));
  return out;
}

store::StoreResult<std::vector<types::RankedProject>> top_by_amount(const store::ValidatedStore& store,
                                                                    std::int64_t limit) {
  const std::string q = fmt::format(
      "SELECT p.id AS project_id, p.name AS name, p.status AS status, MAX(er.amount) AS amount "
      "FROM external_records er JOIN projects p ON p.id = er.mapped_project_id "
      "WHERE er.amount IS NOT NULL AND {} "
      "GROUP BY p.id, p.name, p.status ORDER BY amount DESC LIMIT ?",
      kLiveProject);
  return read_ranking(store, q, {limit}, true,
                      [](const Row& row) { return format_amount_compact(row.get_or<double>("amount", 0.0)); });
}

store::StoreResult<std::vector<types::RankedProject>> most_open_issues(const store::ValidatedStore& store,
                                                                       std::int64_t limit) {
  const std::string q = fmt::format(
      "SELECT p.id AS project_id, p.name AS name, COUNT(*) AS open_count, "
      "SUM(CASE WHEN LOWER(gbi.severity) = 'high' THEN 1 ELSE 0 END) AS high_count "
      "FROM graph_b_issues gbi "
      "JOIN email_project_tags ept ON ept.email_id = gbi.email_id "
      "JOIN projects p ON p.id = ept.project_id "
      "WHERE COALESCE(gbi.status, 'open') = 'open' AND {} "
      "GROUP BY p.id, p.name ORDER BY high_count DESC, open_count DESC LIMIT ?",
      kLiveProject);
  return read_ranking(store, q, {limit}, false, [](const Row& row) {
    const auto open = row.get_or<std::int64_t>("open_count", 0);
    const auto high = row.get_or<std::int64_t>("high_count", 0);
    return high >= 1 ? fmt::format("{} open ({} high severity)", open, high) : fmt::format("{} open", open);
  });
}

store::StoreResult<std::vector<types::RankedProject>> stalest_activity(const store::ValidatedStore& store,
                                                                       std::int64_t limit) {
  const std::string q = fmt::format(
      "SELECT p.id AS project_id, p.name AS name, p.status AS status, MAX(e.effective_ts) AS last_at "
      "FROM email_project_tags ept "
      "JOIN emails e ON e.id = ept.email_id "
      "JOIN projects p ON p.id = ept.project_id "
      "WHERE {} GROUP BY p.id, p.name, p.status ORDER BY last_at ASC LIMIT ?",
      kLiveProject);
  const core::Clock& clock = store.clock();
  return read_ranking(store, q, {limit}, true, [&](const Row& row) {
    return fmt::format("last email {}",
                       format_relative_timestamp(row.get_or<std::int64_t>("last_at", 0), clock));
  });
}

store::StoreResult<std::vector<types::RankedProject>> soonest_closing(const store::ValidatedStore& store,
                                                                      std::int64_t limit) {
  const std::string q = fmt::format(
      "SELECT p.id AS project_id, p.name AS name, p.status AS status, MIN(er.close_date) AS close_date "
      "FROM external_records er JOIN projects p ON p.id = er.mapped_project_id "
      "WHERE er.close_date IS NOT NULL AND er.close_date >= ? AND {} "
      "GROUP BY p.id, p.name, p.status ORDER BY close_date ASC LIMIT ?",
      kLiveProject);
  const core::Clock& clock = store.clock();
  const std::int64_t now = std::max<std::int64_t>(clock.unix_seconds(), 0);
  return read_ranking(store, q, {now, limit}, true, [&](const Row& row) {
    return fmt::format("closes {}", format_relative_timestamp(row.get_or<std::int64_t>("close_date", 0), clock));
  });
}

store::StoreResult<std::vector<types::RankedProject>> run_intent(const store::ValidatedStore& store,
                                                                 RankingIntent intent, std::int64_t limit) {
  switch (intent) {
    case RankingIntent::TopByScore: return types::fetch_top_by_score(store, false, limit);
    case RankingIntent::BottomByScore: return types::fetch_top_by_score(store, true, limit);
    case RankingIntent::TopByAmount: return top_by_amount(store, limit);
    case RankingIntent::MostOpenIssues: return most_open_issues(store, limit);
    case RankingIntent::StalestActivity: return stalest_activity(store, limit);
    case RankingIntent::SoonestClosing: return soonest_closing(store, limit);
  }
  return std::vector<types::RankedProject>{};
}

std::vector<types::RankedProject>& list_of(types::WorkspaceRollup& rollup, RankingIntent intent) {
  switch (intent) {
    case RankingIntent::TopByScore: return rollup.top_by_score;
    case RankingIntent::BottomByScore: return rollup.bottom_by_score;
    case RankingIntent::TopByAmount: return rollup.top_by_amount;
    case RankingIntent::MostOpenIssues: return rollup.most_open_issues;
    case RankingIntent::StalestActivity: return rollup.stalest_activity;
    case RankingIntent::SoonestClosing: break;
  }
  return rollup.soonest_closing;
}

}  // namespace

types::WorkspaceRollup fetch_workspace_rollup(const store::ValidatedStore& store,
                                              const std::vector<RankingIntent>& intents, std::int64_t limit) {
  types::WorkspaceRollup rollup;
  for (RankingIntent intent : intents) {
    auto rows = run_intent(store, intent, limit);
    if (!rows) {
      spdlog::warn("chat retrieval: ranking query failed intent={} error={}", ranking_intent_name(intent),
                   rows.error().text());
      list_of(rollup, intent).clear();
      continue;
    }
    list_of(rollup, intent) = std::move(*rows);
  }
  return rollup;
}

}  // namespace parvix::pipelines::chat::retrieval::ranking_intent

namespace parvix::pipelines::chat::retrieval::types {

store::StoreResult<std::vector<RankedProject>> fetch_top_by_score(const store::ValidatedStore& store, bool ascending,
                                                                  std::int64_t limit) {
  const std::string q = fmt::format(
      "WITH latest AS (SELECT project_id, score, checklist_covered, checklist_total, "
      "ROW_NUMBER() OVER (PARTITION BY project_id ORDER BY generated_at DESC) AS rn FROM deal_confidence_scores) "
      "SELECT p.id AS project_id, p.name AS name, l.score AS score, l.checklist_covered AS covered, "
      "l.checklist_total AS total, p.status AS status "
      "FROM latest l JOIN projects p ON p.id = l.project_id "
      "WHERE l.rn = 1 AND LOWER(COALESCE(p.status, '')) NOT LIKE '%archived%' "
      "ORDER BY l.score {}, p.id ASC LIMIT ?",
      ascending ? "ASC" : "DESC");
  std::vector<RankedProject> out;
  PARVIX_TRY(sql::each_row(store, q, {limit}, [&](const sql::Row& row) {
    RankedProject p;
    p.project_id = row.get_or<std::int64_t>("project_id", 0);
    p.name = row.get_or<std::string>("name", "");
    p.metric = fmt::format("score {:.1f} ({}/{})", row.get_or<double>("score", 0.0),
                           row.get_or<std::int64_t>("covered", 0), row.get_or<std::int64_t>("total", 0));
    std::string status = row.get_or<std::string>("status", "");
    if (!status.empty()) p.detail = fmt::format("status: {}", status);
    out.push_back(std::move(p));
  }));
  return out;
}

}  // namespace parvix::pipelines::chat::retrieval::types
