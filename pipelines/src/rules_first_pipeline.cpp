// The rules-first pipeline and its model gate.
#include "parvix/pipelines/rules_first_pipeline.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cmath>

#include "parvix/ai/provider_factory.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/store/mail_rows.hpp"

namespace parvix::pipelines {

namespace {

namespace uni = core::unicode;
using Steady = std::chrono::steady_clock;

constexpr std::string_view kPrompt =
    "Classify this email. Respond with JSON containing: urgency (low/medium/high), sentiment "
    "(positive/neutral/negative/concerned/hostile).\n\nSubject: {}\n\nBody:\n{}\n\nClassification:";

std::string elapsed_text(Steady::time_point start) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - start).count();
  return fmt::format("{}ms", ms);
}

content::EmailContent content_of(const store::types::email_tagging::EmailRecord& record) {
  content::EmailContent c;
  c.text = record.body_text.value_or("");
  c.subject = record.subject;
  c.preview = std::string(uni::prefix_chars(c.text, 100));
  c.language = "en";
  return c;
}

store::StoreResult<std::vector<store::types::email_tagging::EmailRecord>> fetch_latest(const store::ValidatedStore& store,
                                                                                      std::uint32_t limit) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto st = (*conn)->prepare(
      "SELECT id, external_id, artifact_type, source, subject, content AS body_text, from_field AS sender_email, "
      "from_field, to_field, cc_field, date AS received_at, created_at FROM artifacts WHERE artifact_type = 'email' "
      "ORDER BY date DESC, id DESC LIMIT ?",
      static_cast<std::int64_t>(limit));
  if (!st) return std::unexpected(st.error());
  std::vector<store::types::email_tagging::EmailRecord> out;
  auto r = st->for_each([&](const store::Row& row) -> store::StoreResult<void> {
    out.push_back(PARVIX_TRY(store::types::email_tagging::EmailRecord::from_row(row)));
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return out;
}

core::json::Ordered preview_of(const content::EmailContent& content, const EmailSignals& signals,
                               const std::vector<std::string>& reason_codes, bool by_model) {
  core::json::Ordered o;
  o["subject"] = content.subject ? core::json::Ordered(*content.subject) : core::json::Ordered(nullptr);
  o["confidence"] = std::isfinite(signals.overall_confidence) ? core::json::Ordered(signals.overall_confidence)
                                                              : core::json::Ordered(nullptr);
  o["reason_codes"] = reason_codes;
  o["urgency"] = signals.urgency ? core::json::Ordered(*signals.urgency) : core::json::Ordered(nullptr);
  o["sentiment"] = signals.sentiment ? core::json::Ordered(*signals.sentiment) : core::json::Ordered(nullptr);
  o["classified_by"] = by_model ? "llm" : "rules";
  return o;
}

}  // namespace

EmailSignals parse_llm_response(std::string_view answer) {
  const std::string lower = uni::to_lower(answer);
  auto has = [&](std::string_view w) { return lower.find(w) != std::string::npos; };
  EmailSignals s;
  s.urgency = has("high") ? "high" : has("medium") ? "medium" : "low";
  s.sentiment = has("positive")                          ? "positive"
                : has("hostile")                         ? "hostile"
                : (has("concerned") || has("negative")) ? "concerned"
                                                         : "neutral";
  s.overall_confidence = 0.8;
  s.extractor_kind = "llm";
  s.extractor_version = "1.0.0";
  return s;
}

bool LlmGateway::should_invoke(const RunOpts& opts, const SignalResult& signals, bool t1, bool t2, bool t3,
                               bool t4) const {
  if (!opts.allow_llm) return false;
  {
    std::lock_guard lock(mu_);
    if (calls_ >= opts.max_llm_calls) return false;
  }
  if (signals.confidence >= 0.6) return false;
  return t1 || t2 || t3 || t4;
}

void LlmGateway::count_call() {
  std::lock_guard lock(mu_);
  ++calls_;
}

std::uint64_t LlmGateway::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}

PipelineResult<EmailSignals> LlmGateway::classify(const content::EmailContent& content, const RunOpts& opts,
                                                  core::Sleeper& sleeper) {
  const std::string subject = content.subject.value_or("(no subject)");
  spdlog::info("Starting LLM classification for email: {}", subject);

  ai::LocalProviderConfig config;
  config.kind = opts.provider_kind;
  config.model = opts.model_id;
  config.base_url = opts.base_url;
  config.api_key = opts.provider_api_key;
  config.is_cloud = ai::is_cloud_base_url(opts.base_url);
  config.connect_timeout_secs = opts.timeout_secs.value_or(5);
  config.timeout_secs = opts.timeout_secs.value_or(120);
  const auto kind = ai::debug_name(opts.provider_kind);
  auto provider = ai::create_provider(config);
  if (!provider) {
    spdlog::error("Failed to create LLM provider ({}): {}", kind, provider.error().text());
    return std::unexpected(PipelineError::io_other(fmt::format("Failed to create LLM provider: {}", provider.error().text())));
  }
  spdlog::info("Successfully created LLM provider ({}) w/ model {}", kind, opts.model_id);

  const std::string body(content.text.substr(0, uni::floor_char_boundary(content.text, std::min<std::size_t>(500, content.text.size()))));
  ai::ChatCompletionRequest request;
  request.model = opts.model_id;
  request.messages.push_back(ai::ChatMessage::user(fmt::format(fmt::runtime(kPrompt), subject, body)));
  request.temperature = opts.temperature;
  request.max_tokens = opts.max_tokens;

  const std::uint32_t retries = opts.max_retries.value_or(0);
  for (std::uint32_t attempt = 0;; ++attempt) {
    spdlog::info("Calling LLM ({})...", kind);
    const auto start = Steady::now();
    auto answer = (*provider)->chat_completions(request);
    if (answer) {
      spdlog::info("LLM call succeeded in {}", elapsed_text(start));
      return parse_llm_response(answer->choices.empty() ? std::string() : answer->choices.front().message.content);
    }
    spdlog::error("LLM call failed after {}: {}", elapsed_text(start), answer.error().text());
    spdlog::warn("Error details: {}", answer.error().debug());
    if (attempt >= retries)
      return std::unexpected(PipelineError::io_other(fmt::format("LLM call failed: {}", answer.error().text())));
    sleeper.sleep_for(std::chrono::milliseconds(200 * (attempt + 1)));
  }
}

PipelineResult<RunResult> P1RulesFirstPipeline::run(const PipelineCtx& ctx, const RunScope& scope,
                                                    const RunOpts& opts) const {
  spdlog::info("Starting pipeline execution pipeline=rules_first scope={} dry_run={} allow_llm={} max_emails={} "
               "p1_mode={}",
               scope.type_word(), opts.dry_run, opts.allow_llm, opts.max_emails,
               core::json::EnumTable<P1Mode>::entries[static_cast<std::size_t>(opts.p1_mode)].word);
  auto result = RunResult::make(PipelineId::P1RulesFirst, opts.allow_llm ? "llm_selective" : "local_nlp");
  const auto start = Steady::now();
  const auto engine = SignalEngine::with_schema(store::types::settings::SignalSchema::default_v1());
  LlmGateway gateway;
  spdlog::info("Engines initialized");
  result.record_stage("init", Steady::now() - start);

  const auto fetch_start = Steady::now();
  std::vector<content::EmailContent> mails;
  if (const auto* last = std::get_if<RunScope::LastN>(&scope.value)) {
    auto rows = fetch_latest(ctx.store, std::min(opts.max_emails, last->n));
    if (!rows) {
      spdlog::warn("Failed to fetch emails from database: {}", rows.error().text());
    } else {
      for (const auto& r : *rows) mails.push_back(content_of(r));
    }
  } else {
    spdlog::warn("Scope type not yet implemented, using empty result");
  }
  result.record_stage("fetch", Steady::now() - fetch_start);
  spdlog::info("Fetched emails from database email_count={}", mails.size());

  std::chrono::nanoseconds classify_total{0};
  for (const auto& mail : mails) {
    const auto mail_start = Steady::now();
    auto rules = engine.classify(mail);
    EmailSignals kept = rules.signals;
    std::vector<std::string> codes = rules.reason_codes;
    bool by_model = false;
    if (gateway.should_invoke(opts, rules, true, true, true, false)) {
      ++result.counts.llm_calls;
      gateway.count_call();
      auto answer = gateway.classify(mail, opts, *sleeper_);
      if (answer) {
        // The model's reading takes the place of the unsure rule-based one.
        kept = std::move(*answer);
        codes = {"llm_classification"};
        by_model = true;
      } else {
        spdlog::warn("LLM classification failed, falling back to rules: {}", answer.error().text());
      }
    } else {
      ++result.counts.cache_hits;
    }
    // Nothing is persisted by this pipeline, so no write is counted in any mode.
    if (opts.p1_mode == P1Mode::ClassifyOnly) result.output_preview.push_back(preview_of(mail, kept, codes, by_model));
    ++result.counts.emails_processed;
    classify_total += Steady::now() - mail_start;
  }
  result.record_stage("classify", classify_total);

  if (opts.dry_run) {
    spdlog::info("Dry run mode - changes not persisted");
    result.warnings.push_back("Dry run mode - no changes persisted");
  }
  return result;
}

}  // namespace parvix::pipelines
