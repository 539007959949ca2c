// The chat answer loop: model calls, agentic corpus search rounds, and the
// decision between a validated answer and the fallback.
#include "parvix/pipelines/chat_answer_generate.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <unordered_set>

#include "parvix/core/clock.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/pipelines/chat_answer_parse.hpp"
#include "parvix/pipelines/chat_retrieval_keyword.hpp"
#include "parvix/pipelines/chat_retrieval_rerank.hpp"
#include "parvix/pipelines/chat_retrieval_scope.hpp"
#include "parvix/pipelines/chat_retrieval_switches.hpp"

namespace parvix::pipelines::chat::answer {

namespace uni = core::unicode;

namespace {

constexpr std::size_t kMaxSearchRounds = 2;
constexpr std::size_t kQueriesPerRound = 3;
constexpr std::size_t kHitsPerQuery = 6;
constexpr std::uint64_t kMinBudgetToOfferSearch = 1000;
constexpr std::size_t kResponsePreviewBytes = 1200;
constexpr std::size_t kRawSnippetBytes = 300;
constexpr std::size_t kLocalDenseDim = 384;

constexpr std::string_view kKeptSearching = "The model kept requesting searches instead of answering.";
constexpr std::string_view kUnsupportedFormat = "The model returned output in an unsupported format.";
constexpr std::string_view kNotValidated = "The model response could not be citation-validated.";

std::string search_open_note(std::size_t rounds_used) {
  return fmt::format(
      "\n\nCORPUS SEARCH: The chunks provided are a subset of a larger deal corpus. If (and only if) they are "
      "insufficient to answer confidently, respond with ONLY this JSON instead of an answer: "
      "{{\"search_queries\": [\"<short keyword query>\"]}} (1-{} queries). Matching chunks will be added under SEARCH "
      "RESULTS and you will be asked again. You may request searches {} more time(s). Never invent chunk contents "
      "\xE2\x80\x94 if searches come back empty, answer from what you have.",
      kQueriesPerRound, kMaxSearchRounds - rounds_used);
}

constexpr std::string_view kSearchClosedNote =
    "\n\nCORPUS SEARCH: closed. You must answer now from the provided context \xE2\x80\x94 do not return "
    "search_queries.";

std::uint64_t est_tokens(std::size_t chars) { return (chars + 3) / 4; }

// The state of one run; never shared.
struct Run {
  const AnswerRequest& request;
  std::vector<ChatChunk> all_chunks;
  std::vector<ChatChunk> added;
  std::string results;
  std::uint64_t budget = 0;
  std::size_t rounds_used = 0;
  std::unordered_set<std::string> seen_queries;
  bool agentic = false;
  bool closed = false;

  bool has_chunk(const std::string& chunk_id) const {
    for (const auto& c : all_chunks)
      if (c.chunk_id == chunk_id) return true;
    return false;
  }

  // One search round over the model's queries; true when it added a chunk.
  bool search_round(const std::vector<std::string>& queries) {
    ++rounds_used;
    bool any_added = false;
    for (const auto& query : queries) {
      std::string lowered = uni::to_lower(query);
      if (!seen_queries.insert(lowered).second) continue;
      auto hits = search_corpus_lexical(*request.search_context, query, kHitsPerQuery, budget);
      if (!hits) {
        spdlog::warn("Agentic corpus search query failed error={}", hits.error().text());
        hits = std::vector<ChatChunk>{};
      }
      results += "SEARCH RESULTS for \"" + query + "\":\n";
      bool query_added = false;
      for (const auto& hit : *hits) {
        if (has_chunk(hit.chunk_id)) continue;
        const std::uint64_t cost = retrieval::estimate_chunk_tokens(hit);
        if (budget < cost) break;
        budget -= cost;
        render_chunk(results, all_chunks.size() + 1, hit);
        all_chunks.push_back(hit);
        added.push_back(hit);
        query_added = true;
      }
      if (!query_added) results += "(no new results)\n\n";
      any_added = any_added || query_added;
    }
    spdlog::info("Agentic corpus search round executed rounds_used={} search_budget_left={} chunks_total={} any_added={}",
                 rounds_used, budget, all_chunks.size(), any_added);
    return any_added;
  }

  ChatAnswerResult finish(ChatAnswerResult result) const {
    if (!added.empty()) result.search_chunks = added;
    return result;
  }
};

void log_diagnostics(const ai::llm::CachedLlmResult& reply, std::uint64_t latency_ms, std::size_t rounds,
                     std::string_view question, std::string_view user_prompt) {
  const std::size_t question_chars = uni::char_count(question);
  const std::size_t prompt_chars = uni::char_count(user_prompt);
  const std::size_t response_chars = uni::char_count(reply.content);
  const std::string preview = truncate(reply.content, kResponsePreviewBytes);
  if (reply.diagnostics) {
    const auto& d = *reply.diagnostics;
    spdlog::info(
        "Workspace chat LLM response diagnostics model={} provider={} llm_latency_ms={} gateway_elapsed_ms={} "
        "was_cached={} search_rounds={} question_chars={} question_est_tokens={} prompt_chars={} prompt_est_tokens={} "
        "response_chars={} response_est_tokens={} prompt_tokens={} completion_tokens={} total_tokens={} "
        "response_preview={}",
        d.model, d.provider.value_or("unknown"), latency_ms, d.latency_ms, reply.from_cache, rounds, question_chars,
        est_tokens(question_chars), prompt_chars, est_tokens(prompt_chars), response_chars, est_tokens(response_chars),
        d.tokens_prompt.value_or(0), d.tokens_completion.value_or(0), d.tokens_total, preview);
  } else {
    spdlog::info(
        "Workspace chat LLM response diagnostics (no token telemetry) llm_latency_ms={} was_cached={} search_rounds={} "
        "question_chars={} question_est_tokens={} prompt_chars={} prompt_est_tokens={} response_chars={} "
        "response_est_tokens={} response_preview={}",
        latency_ms, reply.from_cache, rounds, question_chars, est_tokens(question_chars), prompt_chars,
        est_tokens(prompt_chars), response_chars, est_tokens(response_chars), preview);
  }
}

}  // namespace

store::StoreResult<std::vector<ChatChunk>> search_corpus_lexical(const SearchContext& context, std::string_view query,
                                                                 std::size_t limit, std::uint64_t token_cap) {
  const auto& store = *context.store;
  auto ids = retrieval::resolve_scope_ids(store, context.scope);
  if (!ids) return std::unexpected(ids.error());
  auto candidates = retrieval::fetch_keyword_candidates_with_scope_ids(store, context.scope, *ids);
  if (!candidates) return std::unexpected(candidates.error());
  auto scored = retrieval::score_keyword_candidates(query, *candidates, {kLocalDenseDim, true});
  auto ranked = retrieval::dedupe_content_identity(retrieval::rerank(query, std::move(scored)));

  std::vector<ChatChunk> hits;
  std::uint64_t spent = 0;
  for (auto& chunk : ranked) {
    const std::uint64_t cost = retrieval::estimate_chunk_tokens(chunk);
    if (!hits.empty() && (hits.size() >= limit || spent + cost > token_cap)) break;
    spent += cost;
    hits.push_back(std::move(chunk));
  }
  return hits;
}

std::string chat_prompt_version(core::IndustryProfile industry, const std::optional<std::string>& project_subtype,
                                bool single_item) {
  std::string version = "v2:" + std::string(core::json::enum_word(industry));
  if (project_subtype && !project_subtype->empty()) version += ":" + *project_subtype;
  if (single_item) version += ":one";
  return version;
}

ai::llm::LlmResult<ChatAnswerResult> generate_answer(const AnswerRequest& request, const ai::llm::RoutedGateway& gateway,
                                                     const std::optional<ai::llm::StreamSink>& sink) {
  const std::optional<std::string_view> subtype =
      request.project_subtype ? std::optional<std::string_view>(*request.project_subtype) : std::nullopt;
  const std::string system_prompt =
      build_chat_system_prompt(request.instruction_layers, request.industry, subtype, request.single_item);

  std::string base_prompt;
  std::optional<std::string> prefix;
  const auto& chunks = request.chunks;
  if (request.deep_split && *request.deep_split >= 1 && *request.deep_split <= chunks.size() &&
      retrieval::deep_context_enabled()) {
    const auto split = static_cast<std::ptrdiff_t>(*request.deep_split);
    const std::vector<ChatChunk> base(chunks.begin(), chunks.begin() + split);
    const std::vector<ChatChunk> extra(chunks.begin() + split, chunks.end());
    auto deep = build_prompt_deep(request.question, base, extra, request.history, request.commitments, request.contexts);
    base_prompt = std::move(deep.question_block);
    prefix = std::move(deep.corpus_block);
  } else {
    base_prompt = build_prompt(request.question, chunks, request.history, request.commitments, request.contexts);
  }

  const auto& clock = core::system_clock();
  const auto started = clock.steady_now();
  const std::string version = chat_prompt_version(request.industry, request.project_subtype, request.single_item);

  Run run{request, chunks, {}, {}, 0, 0, {}, false, false};
  run.agentic = request.search_context && request.search_context->store && retrieval::agentic_search_enabled();
  run.budget = run.agentic ? search_total_token_budget() : 0;

  ai::llm::StreamSink call_sink = sink ? *sink : ai::llm::stream_channel().first;

  for (;;) {
    const bool search_open =
        run.agentic && !run.closed && run.rounds_used < kMaxSearchRounds && run.budget > kMinBudgetToOfferSearch;
    const std::string user_prompt =
        run.results.empty() ? base_prompt : insert_before_question(base_prompt, request.question, run.results);
    std::string call_system = system_prompt;
    if (search_open) {
      call_system += search_open_note(run.rounds_used);
    } else if (run.agentic) {
      call_system += kSearchClosedNote;
    }

    // The client puts the prefix in front of the prompt itself ("prefix\nprompt"), or sends
    // it as a separate cacheable block; the cache key still covers the whole text.
    ai::llm::LlmCall call;
    call.cache_input = prefix ? *prefix + "\n" + user_prompt : user_prompt;
    call.task_type = std::string(kChatAnswerPipeline);
    call.prompt = user_prompt;
    call.prompt_version = version;
    call.model = gateway.model;
    call.system = std::move(call_system);
    call.timeout_secs = request.settings.timeout_secs;
    call.max_tokens = request.settings.max_tokens;
    call.temperature = request.settings.temperature;
    call.max_retries = request.settings.max_retries;
    call.json_mode = false;
    call.cacheable_prefix = prefix;
    // The sink goes with this call only, so no other answer ever streams into it. Without
    // one, a sink nobody reads stands in for whatever the thread may still have installed.
    auto reply = ai::llm::with_sink(call_sink, [&] { return gateway.gateway->call_inner(call); });
    if (!reply) return std::unexpected(std::move(reply).error());

    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock.steady_now() - started).count();
    log_diagnostics(*reply, static_cast<std::uint64_t>(std::max<std::int64_t>(0, elapsed)), run.rounds_used,
                    request.question, user_prompt);

    const std::string& response = reply->content;
    // Only an agentic run reads search requests; otherwise such a reply is just an unreadable answer.
    const auto queries = run.agentic ? parse_search_request(response) : std::nullopt;
    if (search_open && queries) {
      if (!run.search_round(*queries)) run.closed = true;
      continue;
    }
    if (run.agentic && !run.closed && queries) {
      run.closed = true;
      continue;
    }
    if (run.agentic && queries) {
      spdlog::warn("Model kept returning search requests where an answer was required — using fallback");
      return run.finish(fallback_answer(run.all_chunks, kKeptSearching));
    }
    auto parsed = parse_answer(response);
    if (!parsed) {
      spdlog::warn("LLM response could not be parsed as JSON — using fallback raw_len={} raw_snippet={}",
                   response.size(), truncate(response, kRawSnippetBytes));
      return run.finish(fallback_answer(run.all_chunks, kUnsupportedFormat));
    }
    auto validated = validate_answer(*parsed, run.all_chunks);
    if (!validated) {
      spdlog::warn("LLM answer parsed but citation validation failed — using fallback raw_len={} raw_snippet={}",
                   response.size(), truncate(response, kRawSnippetBytes));
      return run.finish(fallback_answer(run.all_chunks, kNotValidated));
    }
    return run.finish(std::move(*validated));
  }
}

}  // namespace parvix::pipelines::chat::answer
