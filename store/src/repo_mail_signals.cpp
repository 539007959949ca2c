// Mail signals, features and body checksums.
#include "parvix/store/repo_mail_signals.hpp"

#include "repo_support.hpp"

namespace parvix::store {

StoreResult<void> upsert_email_signals(const ValidatedStore& store, const EmailSignalsInput& s) {
  auto now = repo_detail::unix_now(store);
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto r = (*conn)->execute(
      "INSERT INTO email_signals (email_id, category, urgency, intent, sentiment, overall_confidence, "
      "decisions_json, open_issues_json, extractor_kind, extractor_version, created_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(email_id) DO UPDATE SET category = excluded.category, urgency = excluded.urgency, "
      "intent = excluded.intent, sentiment = excluded.sentiment, overall_confidence = excluded.overall_confidence, "
      "decisions_json = excluded.decisions_json, open_issues_json = excluded.open_issues_json, "
      "extractor_kind = excluded.extractor_kind, extractor_version = excluded.extractor_version, "
      "created_at = excluded.created_at",
      s.email_id, s.category, s.urgency, s.intent, s.sentiment, s.overall_confidence, s.decisions_json,
      s.open_issues_json, s.extractor_kind, s.extractor_version, now);
  if (!r) return std::unexpected(r.error());
  return {};
}

StoreResult<void> upsert_email_features(const ValidatedStore& store, const EmailFeaturesInput& f) {
  auto now = repo_detail::unix_now(store);
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto r = (*conn)->execute(
      "INSERT INTO email_features (email_id, is_auto, thread_key, new_content_chars, has_commitment, has_dollar, "
      "has_date, clean_body_preview, is_sentiment_signal, is_issue_signal, is_late_stage_signal, computed_at, "
      "extractor_version, content_fingerprint) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT(email_id) DO UPDATE SET is_auto = excluded.is_auto, thread_key = excluded.thread_key, "
      "new_content_chars = excluded.new_content_chars, has_commitment = excluded.has_commitment, "
      "has_dollar = excluded.has_dollar, has_date = excluded.has_date, "
      "clean_body_preview = excluded.clean_body_preview, is_sentiment_signal = excluded.is_sentiment_signal, "
      "is_issue_signal = excluded.is_issue_signal, is_late_stage_signal = excluded.is_late_stage_signal, "
      "computed_at = excluded.computed_at, extractor_version = excluded.extractor_version, "
      "content_fingerprint = excluded.content_fingerprint",
      f.email_id, f.is_auto, f.thread_key, f.new_content_chars, f.has_commitment, f.has_dollar, f.has_date,
      f.clean_body_preview, f.is_sentiment_signal, f.is_issue_signal, f.is_late_stage_signal, now,
      f.extractor_version, f.content_fingerprint);
  if (!r) return std::unexpected(r.error());
  return {};
}

StoreResult<void> set_email_body_checksum(const ValidatedStore& store, std::int64_t email_id,
                                          std::string_view checksum) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto r = (*conn)->execute("UPDATE emails SET body_checksum = ? WHERE id = ?", checksum, email_id);
  if (!r) return std::unexpected(r.error());
  return {};
}

}  // namespace parvix::store
