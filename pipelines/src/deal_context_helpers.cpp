// Pure helpers that shape members of a deal context: engagement recency, the
// NDA test of an issue, text excerpts, stored mail features, the transcript
// window and transcript grounding.
#include <algorithm>
#include <set>

#include <spdlog/spdlog.h>

#include "parvix/core/email_identity.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/pipelines/deal_context.hpp"
#include "parvix/store/issue_topic.hpp"

namespace parvix::pipelines {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

std::optional<std::int64_t> max_of(std::span<const std::int64_t> times) {
  if (times.empty()) return std::nullopt;
  return *std::max_element(times.begin(), times.end());
}

std::int64_t whole_days_since(std::int64_t at, std::int64_t now) {
  // A time ahead of now (clock skew, a scheduled meeting) counts as today.
  if (now <= at) return 0;
  return (now - at) / kSecondsPerDay;
}

std::optional<std::int64_t> later_of(std::optional<std::int64_t> a, std::optional<std::int64_t> b) {
  if (!a) return b;
  if (!b) return a;
  return std::max(*a, *b);
}

bool flag(const std::optional<std::int64_t>& column) { return column && *column != 0; }

}  // namespace

EngagementRecency engagement_recency(std::span<const std::int64_t> inbound, std::span<const std::int64_t> outbound,
                                     std::span<const std::int64_t> meetings, std::int64_t now) {
  const auto in = max_of(inbound);
  const auto out = max_of(outbound);
  const auto meet = max_of(meetings);
  EngagementRecency r;
  r.last_activity_at = later_of(later_of(in, out), meet);
  r.days_since_last_activity = r.last_activity_at ? whole_days_since(*r.last_activity_at, now) : 999;
  if (auto customer = later_of(in, meet)) r.days_since_customer_engagement = whole_days_since(*customer, now);
  if (out) r.days_since_last_outbound = whole_days_since(*out, now);
  return r;
}

bool issue_is_nda_topic(const GraphBIssueRow& issue) {
  if (issue.canonical_topic && *issue.canonical_topic == "nda") return true;
  auto topic = store::canonicalize_issue_text(issue.issue_text);
  return topic && *topic == "nda";
}

std::string excerpt_with_marker(std::string_view text, std::size_t limit, std::string_view marker) {
  const std::size_t count = core::unicode::char_count(text);
  if (count <= limit) return std::string(text);
  const auto head = static_cast<std::size_t>(static_cast<float>(limit) / 4.0F);
  const std::size_t tail = limit - head;
  const std::string_view head_text = core::unicode::prefix_chars(text, head);
  // Skip to the first character of the last `tail` ones.
  std::string_view rest = text;
  const std::size_t skip = count - tail;
  rest.remove_prefix(core::unicode::prefix_chars(text, skip).size());
  std::string out;
  out.reserve(head_text.size() + marker.size() + rest.size() + 2);
  out.append(head_text);
  out += '\n';
  out.append(marker);
  out += '\n';
  out.append(rest);
  return out;
}

std::optional<StoredEmailFeatures> build_stored_features(const context_assembler::EmailRow& row,
                                                         const std::optional<std::string>& body) {
  // Features of other extractor versions mean other things; they are not read back.
  if (!row.feat_extractor_version || *row.feat_extractor_version != 3 || !row.feat_thread_key) return std::nullopt;
  StoredEmailFeatures f;
  f.thread_key = *row.feat_thread_key;
  std::string stripped = body ? core::email_identity::strip_quoted_text(*body) : std::string();
  if (!stripped.empty())
    f.clean_body = std::move(stripped);
  else if (row.feat_clean_body_preview)
    f.clean_body = *row.feat_clean_body_preview;
  f.new_content_chars = std::max<std::int64_t>(0, row.feat_new_content_chars.value_or(0));
  f.is_automated = flag(row.feat_is_auto);
  f.has_commitment = flag(row.feat_has_commitment);
  f.has_dollar_amount = flag(row.feat_has_dollar);
  f.has_date = flag(row.feat_has_date);
  f.is_sentiment_signal = flag(row.feat_is_sentiment_signal);
  f.is_issue_signal = flag(row.feat_is_issue_signal);
  f.is_late_stage_signal = flag(row.feat_is_late_stage_signal);
  return f;
}

std::vector<TranscriptRow> merge_transcript_window(std::vector<TranscriptRow> primary,
                                                   std::vector<TranscriptRow> secondary, std::size_t limit) {
  const std::size_t reserved = std::min<std::size_t>(limit / 3, 5);
  const std::size_t room = limit > primary.size() ? limit - primary.size() : 0;
  const std::size_t wanted = std::max(reserved, room);
  const std::size_t taken = std::min(wanted, secondary.size());
  const std::size_t kept = std::min(limit > taken ? limit - taken : 0, primary.size());
  primary.resize(kept);
  secondary.resize(taken);
  std::vector<TranscriptRow> out = std::move(primary);
  std::move(secondary.begin(), secondary.end(), std::back_inserter(out));
  std::stable_sort(out.begin(), out.end(), [](const TranscriptRow& a, const TranscriptRow& b) {
    if (a.started_at && b.started_at) return *a.started_at > *b.started_at;
    return a.started_at.has_value() && !b.started_at.has_value();
  });
  return out;
}

std::vector<TranscriptSummary> ground_transcripts_when_distilled(
    std::vector<TranscriptSummary> transcripts, std::span<const store::types::graph_b::ClaimRecord> claims) {
  std::set<std::string> dimensions;
  for (const auto& claim : claims) {
    if (claim.claim_type != "deal_signal") continue;
    auto payload = nlohmann::json::parse(claim.payload_json, nullptr, false);
    if (payload.is_discarded() || !payload.is_object()) continue;
    auto text_of = [&](const char* key) -> std::string {
      auto it = payload.find(key);
      return it != payload.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const std::string status = text_of("status");
    if (status != "partial" && status != "confirmed") continue;
    const std::string dimension = text_of("dimension");
    const auto trimmed = core::unicode::trim(dimension);
    if (!trimmed.empty()) dimensions.emplace(trimmed);
  }
  if (dimensions.size() < 4) return transcripts;
  for (auto& t : transcripts) t.text = excerpt_with_marker(t.text, kGroundedTranscriptChars, kGroundedTranscriptMarker);
  spdlog::debug(
      "Distilled deal signals are rich; grounding raw transcript text for scoring distinct_signal_dimensions={} "
      "grounding_chars={} transcripts={}",
      dimensions.size(), kGroundedTranscriptChars, transcripts.size());
  return transcripts;
}

std::optional<TimelineWeek> read_timeline_week(const nlohmann::json& value) {
  if (value.is_object()) {
    auto label = value.find("label");
    auto summary = value.find("summary");
    if (label == value.end() || summary == value.end() || !label->is_string() || !summary->is_string())
      return std::nullopt;
    return TimelineWeek{label->get<std::string>(), summary->get<std::string>()};
  }
  if (value.is_array() && value.size() == 2 && value[0].is_string() && value[1].is_string())
    return TimelineWeek{value[0].get<std::string>(), value[1].get<std::string>()};
  return std::nullopt;
}

std::optional<PrimarySource> ProjectContext::primary_source() const {
  if (!recent_emails.empty()) {
    auto it = std::find_if(recent_emails.begin(), recent_emails.end(), [](const EmailSummary& e) {
      return e.direction.size() == 8 && core::unicode::ascii_iequals(e.direction, "incoming");
    });
    const EmailSummary& mail = it != recent_emails.end() ? *it : recent_emails.front();
    const std::string subject = mail.subject.value_or("(no subject)");
    std::string label;
    if (mail.from_email && !mail.from_email->empty())
      label = "Email from " + *mail.from_email + ": \"" + subject + "\"";
    else
      label = "Email: \"" + subject + "\"";
    return PrimarySource{mail.id, std::move(label)};
  }
  if (!transcripts.empty()) return PrimarySource{std::nullopt, "Call: " + transcripts.front().title.value_or("Call")};
  return std::nullopt;
}

}  // namespace parvix::pipelines
