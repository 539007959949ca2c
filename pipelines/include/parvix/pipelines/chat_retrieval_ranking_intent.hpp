#pragma once
// Workspace ranking questions: the six ranking intents recognised in a chat
// question or named by the chat plan, the workspace-overview pattern, and the
// rollup that reads each intent's ranking of projects.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "parvix/core/regex.hpp"
#include "parvix/pipelines/chat_retrieval_types.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::pipelines::chat::retrieval::ranking_intent {

// In this order; each fills one list of the workspace rollup.
enum class RankingIntent { TopByScore, BottomByScore, TopByAmount, MostOpenIssues, StalestActivity, SoonestClosing };

inline constexpr RankingIntent kAllRankingIntents[] = {
    RankingIntent::TopByScore,     RankingIntent::BottomByScore,   RankingIntent::TopByAmount,
    RankingIntent::MostOpenIssues, RankingIntent::StalestActivity, RankingIntent::SoonestClosing};

// "TopByScore", …
std::string_view ranking_intent_name(RankingIntent intent);

// The intent's fixed pattern (case-insensitive, Unicode word boundaries); null
// when it failed to compile, which is logged once and then matches nothing.
const core::Regex* ranking_intent_pattern(RankingIntent intent);
// A request for an overview of the whole workspace; null as above.
const core::Regex* RE_WORKSPACE_SUMMARY();

// The intents whose pattern occurs in the trimmed question, in variant order, each once.
std::vector<RankingIntent> detect_ranking_intents(std::string_view question);

// A plan's intent word (trimmed, lower-cased), e.g. "stale" or "top_by_score".
std::optional<RankingIntent> ranking_intent_from_str(std::string_view text);

// Each intent's ranking of live projects, at most `limit` rows each; a repeated
// intent replaces its list; a failing query leaves its list empty.
types::WorkspaceRollup fetch_workspace_rollup(const store::ValidatedStore& store,
                                              const std::vector<RankingIntent>& intents, std::int64_t limit);

}  // namespace parvix::pipelines::chat::retrieval::ranking_intent
