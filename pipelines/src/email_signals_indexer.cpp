// Signal classification of one stored mail into its `email_signals` row.
#include <spdlog/spdlog.h>

#include "parvix/core/unicode.hpp"
#include "parvix/pipelines/email_indexer.hpp"
#include "parvix/pipelines/signal_engine.hpp"
#include "parvix/store/repo_mail_signals.hpp"

namespace parvix::pipelines::email_indexer {

void index_email_signals(const store::ValidatedStore& store, std::int64_t email_id,
                         std::optional<std::string_view> subject, std::optional<std::string_view> body) {
  if (core::unicode::trim(subject.value_or("")).empty() && core::unicode::trim(body.value_or("")).empty()) return;
  content::EmailContent content;
  content.text = std::string(body.value_or(""));
  content.preview = std::string(core::unicode::prefix_chars(content.text, 500));
  if (subject) content.subject = std::string(*subject);
  const auto engine = SignalEngine::with_schema(store::types::settings::SignalSchema::default_v1());
  const auto result = engine.classify(content);
  const auto& s = result.signals;
  store::EmailSignalsInput row;
  row.email_id = email_id;
  row.category = s.category;
  row.urgency = s.urgency;
  row.intent = s.intent;
  row.sentiment = s.sentiment;
  row.overall_confidence = s.overall_confidence;
  row.decisions_json = signal_engine::decisions_json(s.decisions);
  row.open_issues_json = signal_engine::open_issues_json(s.open_issues);
  row.extractor_kind = s.extractor_kind;
  row.extractor_version = s.extractor_version;
  if (auto r = store::upsert_email_signals(store, row); !r)
    spdlog::warn("email_indexer: signal persist failed for email_id={}: {}", email_id, r.error().text());
}

}  // namespace parvix::pipelines::email_indexer
