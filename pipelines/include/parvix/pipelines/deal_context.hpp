#pragma once
// One deal's gathered context (`ProjectContext`), the assembler that gathers it,
// the helpers that shape its members and the gatherers of its mail,
// commitments, meetings, CRM figures and chat turns.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "parvix/core/http_client.hpp"
#include "parvix/core/industry_profile.hpp"
#include "parvix/core/projects.hpp"
#include "parvix/store/decisions.hpp"
#include "parvix/store/evidence_documents.hpp"
#include "parvix/store/signal_ledger.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::pipelines {

// The features stored for one mail at indexing, as the agents read them.
struct StoredEmailFeatures {
  std::string thread_key;
  std::string clean_body;
  std::int64_t new_content_chars = 0;
  bool is_automated = false;
  bool has_commitment = false;
  bool has_dollar_amount = false;
  bool has_date = false;
  bool is_sentiment_signal = false;
  bool is_issue_signal = false;
  bool is_late_stage_signal = false;

  bool operator==(const StoredEmailFeatures&) const = default;
};

struct EmailSummary {
  std::optional<std::int64_t> id;
  std::optional<std::string> subject;
  std::optional<std::string> from_email;
  std::string direction;
  std::optional<std::int64_t> received_at;
  std::optional<std::string> body;
  std::optional<std::string> source_kind;
  std::optional<StoredEmailFeatures> stored_features;

  bool operator==(const EmailSummary&) const = default;
};

struct TranscriptSummary {
  std::optional<std::string> doc_id;
  std::optional<std::string> title;
  std::optional<std::int64_t> started_at;
  std::optional<std::int64_t> duration_minutes;
  std::vector<std::string> participants;
  std::string text;

  bool operator==(const TranscriptSummary&) const = default;
};

struct SalesforceSnapshot {
  std::optional<double> amount;
  std::optional<std::string> stage;
  std::optional<std::string> close_date;  // "%Y-%m-%d"
  std::optional<std::string> owner_name;
  std::optional<std::string> competitor;
  std::optional<std::string> champion;

  bool operator==(const SalesforceSnapshot&) const = default;
};

struct CloudVectorChunk {
  std::string source_kind;
  std::optional<std::string> title;
  std::string normalized_text;  // at most 400 characters
  float similarity = 0.0F;

  bool operator==(const CloudVectorChunk&) const = default;
};

struct ChatSummary {
  std::string role;
  std::string content;
  std::int64_t created_at = 0;

  bool operator==(const ChatSummary&) const = default;
};

struct RecentInsightRow {
  std::string insight_type;
  std::string content_json;
  std::int64_t generated_at = 0;

  bool operator==(const RecentInsightRow&) const = default;
};

struct ReferenceDocSnippet {
  std::string source_id;
  std::string label;
  std::vector<std::string> tags;
  std::string filename;
  std::string text;

  bool operator==(const ReferenceDocSnippet&) const = default;
};

// One week of the deal-timeline agent's output.
struct TimelineWeek {
  std::string label;
  std::string summary;

  bool operator==(const TimelineWeek&) const = default;
};

// A week from {"label": …, "summary": …} or ["label", "summary"]; none for
// any other shape (a missing or non-text member included).
std::optional<TimelineWeek> read_timeline_week(const nlohmann::json& value);

struct GraphBSignalRow {
  std::string signal_type;
  std::optional<std::string> severity;

  bool operator==(const GraphBSignalRow&) const = default;
};

struct GraphBIssueRow {
  std::string issue_text;
  std::optional<std::string> severity;
  std::optional<std::string> status;
  std::optional<std::string> canonical_topic;

  bool operator==(const GraphBIssueRow&) const = default;
};

namespace context_assembler {

struct GraphBActionRow {
  std::string action_text;
  std::optional<std::string> owner;
  std::optional<std::string> deadline;

  bool operator==(const GraphBActionRow&) const = default;
};

// One row of the mail query, with the mail's stored feature columns.
struct EmailRow {
  std::int64_t id = 0;
  std::optional<std::string> subject;
  std::optional<std::string> from_email;
  std::optional<std::string> direction;
  std::optional<std::int64_t> received_at;
  std::optional<std::string> body_preview;
  std::optional<std::string> source_kind;
  std::optional<std::int64_t> feat_is_auto;
  std::optional<std::string> feat_thread_key;
  std::optional<std::int64_t> feat_new_content_chars;
  std::optional<std::int64_t> feat_has_commitment;
  std::optional<std::int64_t> feat_has_dollar;
  std::optional<std::int64_t> feat_has_date;
  std::optional<std::string> feat_clean_body_preview;
  std::optional<std::int64_t> feat_is_sentiment_signal;
  std::optional<std::int64_t> feat_is_issue_signal;
  std::optional<std::int64_t> feat_is_late_stage_signal;
  std::optional<std::int64_t> feat_extractor_version;
};

}  // namespace context_assembler

struct TranscriptRow {
  std::optional<std::string> doc_id;
  std::optional<std::string> title;
  std::optional<std::int64_t> started_at;
  std::optional<std::int64_t> duration_seconds;
  std::optional<std::string> participants_json;
  std::optional<std::string> transcript_text;

  bool operator==(const TranscriptRow&) const = default;
};

struct ChatRow {
  std::string role;
  std::string content;
  std::int64_t created_at = 0;
};

struct ExtractedEmailSignals {
  std::vector<GraphBSignalRow> signals;
  std::vector<GraphBIssueRow> issues;
  std::vector<context_assembler::GraphBActionRow> actions;

  bool operator==(const ExtractedEmailSignals&) const = default;
};

struct EngagementRecency {
  std::optional<std::int64_t> last_activity_at;
  std::optional<std::int64_t> days_since_customer_engagement;
  std::optional<std::int64_t> days_since_last_outbound;
  std::int64_t days_since_last_activity = 999;

  bool operator==(const EngagementRecency&) const = default;
};

// The deal's substantive mail in figures.
struct DealMailAggregates {
  std::optional<std::int64_t> first_mail_at;
  std::optional<std::int64_t> last_mail_at;
  std::int64_t distinct_messages = 0;
  std::int64_t issue_flagged = 0;
  std::int64_t sentiment_flagged = 0;
  std::int64_t late_stage_flagged = 0;
  std::int64_t with_commitment = 0;
  std::int64_t with_dollar_amount = 0;
  std::int64_t with_date = 0;

  bool operator==(const DealMailAggregates&) const = default;
};

struct ExtractionCoverage {
  std::int64_t emails_tagged = 0;
  std::int64_t emails_extracted = 0;
  std::int64_t transcripts_total = 0;
  std::int64_t transcripts_processed = 0;

  bool operator==(const ExtractionCoverage&) const = default;
};

// One open commitment of the deal, as the store lists it.
using Commitment = store::CommitmentRow;

struct PrimarySource {
  std::optional<std::int64_t> email_id;
  std::string label;

  bool operator==(const PrimarySource&) const = default;
};

// Everything gathered about one deal. A plain value: it owns its members and
// carries no store handle, client, token or key, so copies handed to prompts,
// agents and logs hold no credential.
struct ProjectContext {
  core::Project project;
  std::optional<std::string> legal_subtype;
  std::vector<EmailSummary> recent_emails;
  std::vector<Commitment> open_commitments;
  std::vector<TranscriptSummary> transcripts;
  std::optional<SalesforceSnapshot> salesforce;
  std::vector<CloudVectorChunk> cloud_chunks;
  std::vector<ChatSummary> recent_chats;
  std::vector<ReferenceDocSnippet> reference_snippets;
  std::string prompt_prefix;
  std::vector<std::string> chat_facts;
  std::vector<RecentInsightRow> recent_insights;
  std::vector<TimelineWeek> timeline;
  std::vector<store::types::graph_b::ClaimRecord> evidence_claims;
  ExtractedEmailSignals email_signals;
  std::vector<store::SignalLedgerEntry> signal_ledger;
  std::vector<std::string> behavioral_signals;
  EngagementRecency engagement;
  DealMailAggregates mail_aggregates;
  std::optional<std::int64_t> close_date;
  ExtractionCoverage extraction_coverage;
  core::IndustryProfile industry = core::IndustryProfile::General;

  // The deal's primary evidence: the first incoming mail (else the newest
  // mail), else the first meeting; none without either.
  std::optional<PrimarySource> primary_source() const;
};

// Gathers deal contexts. Cheap to copy: copies share the store and the client.
class ContextAssembler {
 public:
  static constexpr std::size_t kDefaultMaxEmails = 100;
  static constexpr std::size_t kDefaultMaxTranscripts = 10;

  // A 10-second HTTP client (a default one when that cannot be built).
  static ContextAssembler create(store::ValidatedStore store, std::string cloud_base_url, std::string cloud_token);

  std::optional<std::uint64_t> full_corpus_budget;
  std::string cloud_base_url;
  std::string cloud_token;
  store::ValidatedStore store;
  std::shared_ptr<core::http::HttpClient> http_client;
  std::size_t max_emails = kDefaultMaxEmails;
  std::size_t max_transcripts = kDefaultMaxTranscripts;

  // The gatherers never fail: a failed read gives an empty result.
  std::vector<EmailSummary> fetch_recent_emails(std::int64_t project_id, std::string_view company_domain) const;
  std::vector<Commitment> fetch_open_commitments(std::int64_t project_id) const;
  std::vector<TranscriptSummary> fetch_transcripts(std::int64_t project_id) const;
  std::optional<SalesforceSnapshot> fetch_salesforce_snapshot(const core::Project& project) const;
  std::vector<ChatSummary> fetch_recent_chats(std::int64_t project_id) const;

 private:
  explicit ContextAssembler(store::ValidatedStore s) : store(std::move(s)) {}
};

// ---- helpers

inline constexpr std::size_t kTranscriptExcerptChars = 100000;
inline constexpr std::string_view kTranscriptTruncatedMarker = "...[truncated]";
inline constexpr std::size_t kGroundedTranscriptChars = 12000;
inline constexpr std::string_view kGroundedTranscriptMarker =
    "...[transcript trimmed \xE2\x80\x94 full meeting distilled into the Deal Signals above]";

EngagementRecency engagement_recency(std::span<const std::int64_t> inbound, std::span<const std::int64_t> outbound,
                                     std::span<const std::int64_t> meetings, std::int64_t now);

bool issue_is_nda_topic(const GraphBIssueRow& issue);

// The first quarter of `limit` characters, the marker on its own line, and the
// last characters up to `limit`, when the text is longer than `limit`.
std::string excerpt_with_marker(std::string_view text, std::size_t limit, std::string_view marker);

std::optional<StoredEmailFeatures> build_stored_features(const context_assembler::EmailRow& row,
                                                         const std::optional<std::string>& body);

// Meeting-service rows with room kept for CRM-logged rows, latest first.
std::vector<TranscriptRow> merge_transcript_window(std::vector<TranscriptRow> primary,
                                                   std::vector<TranscriptRow> secondary, std::size_t limit);

// Trims every transcript when the deal's confirmed or partial signals span at
// least four dimensions.
std::vector<TranscriptSummary> ground_transcripts_when_distilled(
    std::vector<TranscriptSummary> transcripts, std::span<const store::types::graph_b::ClaimRecord> claims);

// The participants of a stored `participants_json`: texts as they are,
// {name, email} objects as "name <email>", the e-mail or the name.
std::vector<std::string> read_participants(const std::optional<std::string>& participants_json);

// The texts of the organisation's enabled reference sources, sources in
// settings order and each source's documents oldest first.
std::vector<ReferenceDocSnippet> load_reference_doc_snippets(const store::ValidatedStore& store);

}  // namespace parvix::pipelines
