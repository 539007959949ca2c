// Automated-mail tests, the tenant-vocabulary scrub and the stored signal flags.
#include "parvix/pipelines/email_curation.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "parvix/core/email_identity.hpp"
#include "parvix/core/regex.hpp"
#include "parvix/core/unicode.hpp"

namespace parvix::pipelines::email_curation {

namespace {

constexpr std::string_view kCommitment = R"((?i)\b(i['’]ll|we['’]ll|i will|we will|will (send|share|review|circle|follow|set|schedule|loop|sync|confirm|update|prep|put together|get back|come back|provide|push|kick off|cover|route|route it|route this|run|run it by|review and|book|invite)|let me (send|share|circle|grab|pull|loop|check|verify|get back|confirm|run that by|run it by)|happy to (send|share|set|jump|hop|schedule|loop|intro)|loop (you |him |her |them )?in|intro(duce)? you to|intro(duce)? (you|us|him|her) to|sending|attaching|sharing|circling|circulating|routing|expedite|expediting|shortly|momentarily|on my way|on its way|coming your way|in flight|in motion|underway|will get|will follow up|expect (correspondence|to hear|something)|you (should|will) (expect|receive|see|hear)|by (eod|eow|cob|eom|eoq|eoy|mon|tue|wed|thu|fri|sat|sun|tomorrow|next week|end of (the )?(day|week|month|quarter|year)|q[1-4]|fy\d{2}))\b)";
constexpr std::string_view kDollar = R"((?i)\$\s?\d[\d,]*(\.\d+)?\s?(k|m|mm|million|thousand)?\b)";
constexpr std::string_view kDate = R"((?i)\b(mon|tue|wed|thu|fri|sat|sun|monday|tuesday|wednesday|thursday|friday|saturday|sunday|jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec|january|february|march|april|june|july|august|september|october|november|december|q[1-4]|fy\d{2})\b|\b\d{1,2}/\d{1,2}(/\d{2,4})?\b|\b\d{4}-\d{2}-\d{2}\b)";
constexpr std::string_view kSentiment = R"((?i)\b(love|loved|loving|excited|thrilled|impressed|impressive|great work|fantastic|wonderful|delighted|pleased|happy with|stoked|jazzed|pumped|encouraging|encouraged|exciting|promising|optimistic|confident|aligned|alignment|partnership|partner with|partner-?ship|team(ing)? up|win-?win|good progress|making progress|nice progress|solid progress|big progress|coming together|on the right track|right direction|no (major )?hurdles|no (major )?blockers|no (major )?concerns|looking forward to|cant wait|can['’]t wait|appreciate|appreciated|grateful|thank(s| you) (so much|a (ton|lot|million))|huge thanks|big thanks|amazing|terrific|awesome|great call|great chat|great meeting|nice job|kudos|congrats|congratulations|🤞|🎉|👍|❤️|🙏|disappoint|disappointed|disappointing|unhappy|annoy|annoyed|angry|upset|frustrated|frustrating|concerned|worried|worry|anxious|anxiety|nervous|nervy|skeptical|sceptical|skepticism|hesitant|hesitation|on the fence|second-?guessing|reconsidering|reconsidered|cold feet|getting cold feet|losing interest|lukewarm|tepid|underwhelmed|let down|let-down|terrible|awful|hate|hating|painful|nightmare|disaster|catastrophe|train wreck|trainwreck|trash|garbage|broken promise|missed (the )?(deadline|commitment)|over promised|over-?promise|under deliver(ed)?)\b)";
constexpr std::string_view kIssue = R"((?i)\b(blocker|blocked|stuck|stalled|delay|delayed|delaying|hold up|hold-up|holding (us|things|it) up|concern|concerned|frustrat|escalat|escalation|urgent|asap|critical|fire drill|broken|not working|stopped working|stop working|doesn['’]t work|don['’]t work|didn['’]t work|isn['’]t working|aren['’]t working|fail|failed|failing|failure|crash|crashed|crashing|bug|defect|error|errors|exception|hang|hangs|hanging|freeze|freezes|frozen|timeout|times out|slow|sluggish|laggy|broken|busted|issue|issues|problem|problems|risk|risky|red flag|push back|pushback|push-back|objection|reject|rejected|deal-?break|deal break|going dark|gone dark|gone silent|silent|ghosted|ghosting|no response|haven['’]t heard|waiting on you|waiting on (a|your) response|chasing|nudge|bump|bumping this|circling back|following up again|second follow-up|3rd time|missed (the|our|my) (call|meeting|deadline)|cancel(l)?ed|postpone|postponed|reschedule|rescheduled|moved out|punt(ed)?|kick(ing|ed) the can|out of office|ooo|paternity|maternity|vacation|on leave|away from (the )?(office|desk)|cannot proceed|can['’]t proceed|on hold|paused|paused for now|on the back burner|backburner|deprioritized|deprioritised|reprioritized|reprioritised|budget freeze|budget cut|hiring freeze|reorganization|reorg|layoff|layoffs|RIF|out of scope|change in scope|scope creep|requirements changed|priorities changed|new priority|losing momentum|momentum (has )?stalled|momentum stalled|why the hell|what['’]s going on|what the hell|disappointed|disappointing|unhappy|annoyed|annoying|angry|upset|insulted|fed up|losing patience|patience|scratch that|never mind|nevermind|disregard|forget what i said|tabled|table this|put on ice|backburner)\b)";
constexpr std::string_view kStage = R"((?i)\b(order form|orderform|order document|order doc|quote|requote|quotation|pricing|re-?price|repricing|discount|discounting|commercial(s| terms)?|line item|line-items|tier (1|2|3|one|two|three)|terms of service|tos\b|t&c|terms (and|&) conditions|master (service|services) agreement|msa\b|service agreement|subscription agreement|enterprise agreement|sla\b|service level agreement|dpa\b|data processing|spa\b|nda\b|mutual nda|sow\b|statement of work|amendment|addendum|exhibit [a-d]|order of precedence|redline|red-?line|red-?lined|legal review|legal team review|in legal|with legal|out for review|procurement|purchasing|purchasing (manager|team|dept|lead)|cooperative agreement|cooperative purchase|cooperative purchasing|sourcewell|tips-?usa|naspo|state contract|gsa schedule|requisition|requisitioned|net ?30|net ?45|net ?60|net ?90|annual payment|annual billing|monthly billing|monthly payment|annual subscription|multi-?year|multi year|3-?year|three-?year|36 month|24 month|12 month|36-?month|24-?month|12-?month|countersign|counter-?signed|countersigning|docusign|sign(ing|ed)? (the )?(order|contract|agreement|msa|sow)|signature (block|process|workflow)|wet signature|e-?sign|esignature|po (number|#)?|purchase order|po\b|invoice|invoicing|invoiced|payment terms|billing contact|billing info|w-?9|tax id|ein\b|vendor onboarding|vendor portal|vendor approval|vendor setup|coupa|ariba|jaggaer|supplier portal|verifying funds|funds available|budget approved|budget approval|funding (secured|approved|in place)|economic buyer|ceo\b|cfo\b|coo\b|cio\b|ciso\b|vp finance|vp of finance|chief (financial|operating|information) officer|board approval|board approved|sign(-?off|off)|approved by|signed off|close (date|by|target)|target close|expected close|closing this (week|month|quarter|q[1-4])|by (end of )?(month|quarter|year|q[1-4]|fy)|end of (the )?(month|quarter|year|q[1-4]|fy)|eoq|eoy|eom|fy2[5-9]|launch date|go-?live|kickoff|kick-?off|onboarding date|provision date|migration date|implementation kickoff|hand-?off|handoff to (cs|customer success|onboarding|implementation))\b)";
constexpr std::string_view kProposal = R"((?i)\b(quote|quotation|proposal|propose[d]?|demo|demoed|demonstration|evaluation|eval\b|poc\b|proof of concept|pilot|trial|scope of work|presentation|overview materials|capabilities deck|pricing sheet)\b)";
constexpr std::string_view kNegotiation = R"((?i)\b(re-?price|repricing|requote|re-?quote|discount|discounting|negotiat(e|ing|ion)|commercial(s| terms)?|redline|red-?line|red-?lined|legal review|in legal|with legal|security review|infosec review|terms of service|tos\b|t&c|terms (and|&) conditions|master (service|services) agreement|msa\b|dpa\b|data processing|net ?30|net ?45|net ?60|net ?90|payment terms|multi-?year|3-?year|three-?year|annual billing)\b)";
constexpr std::string_view kProcurement = R"((?i)\b(order form|orderform|order document|countersign|counter-?signed|docusign|e-?sign|esignature|wet signature|sign(ing|ed)? (the )?(order|contract|agreement|msa|sow)|purchase order|po (number|#)|requisition|procurement|purchasing (manager|team|dept|lead|guru)|cooperative (agreement|purchase|purchasing)|sourcewell|tips-?usa|naspo|state contract|gsa schedule|vendor onboarding|vendor portal|vendor setup|coupa|ariba|jaggaer|supplier portal|invoice|invoicing|w-?9|budget approved|funds available|funding (secured|approved|in place)|go-?live|kickoff|kick-?off|implementation kickoff|hand-?off to (cs|customer success|onboarding|implementation))\b)";
constexpr std::string_view kExecution = R"((?i)\b(fully executed|fully signed|counter-?signed copy|counter-?signed (and )?(returned|attached|enclosed)|executed (contract|agreement|order|copy|version)|executed and returned|(contract|agreement) (is |has been )?(now )?finalized|official partnership|officially (a |an )?(customer|partner)|closed[- ]won)\b)";
constexpr std::string_view kNda = R"((?i)\b(mnda|mutual nda|nda\b|non[- ]disclosure|confidentiality agreement|confidential agreement)\b)";
constexpr std::string_view kSigned = R"((?i)\b(signed|fully signed|executed|fully executed|counter-?signed|docusign|e-?sign|esignature)\b)";
constexpr std::string_view kCommercial = R"((?i)\b(order form|orderform|purchase order|po (number|#)|po\b|master (service|services) agreement|msa\b|sow\b|statement of work|subscription agreement|enterprise agreement|service agreement|commercial contract|sales contract|customer agreement|contract|official partnership|officially (a |an )?(customer|partner)|closed[- ]won)\b)";

// Sender domain of Google Calendar's notification mails.
constexpr std::string_view kCalendarNotificationDomain = "calendar.google.com";

struct Patterns {
  core::Regex commitment = core::Regex::fixed(kCommitment);
  core::Regex dollar = core::Regex::fixed(kDollar);
  core::Regex date = core::Regex::fixed(kDate);
  core::Regex sentiment = core::Regex::fixed(kSentiment);
  core::Regex issue = core::Regex::fixed(kIssue);
  core::Regex stage = core::Regex::fixed(kStage);
  core::Regex proposal = core::Regex::fixed(kProposal);
  core::Regex negotiation = core::Regex::fixed(kNegotiation);
  core::Regex procurement = core::Regex::fixed(kProcurement);
  core::Regex execution = core::Regex::fixed(kExecution);
  core::Regex nda = core::Regex::fixed(kNda);
  core::Regex signed_ = core::Regex::fixed(kSigned);
  core::Regex commercial = core::Regex::fixed(kCommercial);
};

const Patterns& patterns() {
  static const Patterns p;
  return p;
}

bool is_ascii_alnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool has_white_space(std::string_view s) {
  for (unsigned char c : s)
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') return true;
  return false;
}

// Subject, a line break and body when both are present; the one present otherwise.
std::string joined_text(std::optional<std::string_view> subject, std::optional<std::string_view> body) {
  if (subject && body) return std::string(*subject) + "\n" + std::string(*body);
  if (subject) return std::string(*subject);
  if (body) return std::string(*body);
  return {};
}

}  // namespace

std::uint32_t StageBuckets::packed() const {
  return (proposal ? 1u : 0u) | (negotiation ? 1u << 8 : 0u) | (procurement ? 1u << 16 : 0u);
}

bool is_auto_sender(std::string_view sender) {
  if (sender.empty()) return false;
  static constexpr std::array<std::string_view, 21> kMarkers = {
      "noreply@",       "no-reply@",     "no.reply@",      "donotreply@",   "do-not-reply@",  "do_not_reply@",
      "mailer-daemon@", "postmaster@",   "bounce@",        "bounces@",      "notifications@", "notification@",
      "automated@",     "auto-confirm@", "auto_confirm@",  "alerts@",       "alert@",         "calendar-server@",
      "calendar-notification@", "support@docusign", "dse_demo@"};
  for (auto m : kMarkers)
    if (sender.find(m) != std::string_view::npos) return true;
  static const std::string calendar = std::string("@") + std::string(kCalendarNotificationDomain);
  return sender.find(calendar) != std::string_view::npos;
}

bool is_auto_subject(std::string_view subject) {
  static constexpr std::array<std::string_view, 16> kMarkers = {
      "out of office",  "automatic reply", "auto-reply",   "auto reply",  "ooo:",
      "[ooo]",          "invitation:",     "accepted:",    "declined:",   "tentatively accepted",
      "delivery status notification",      "undelivered mail returned",   "mail delivery failed",
      "your message wasn't delivered",     "ticket received",             "case # "};
  for (auto m : kMarkers)
    if (subject.find(m) != std::string_view::npos) return true;
  return false;
}

bool is_auto_noise_email(std::string_view sender, std::string_view subject) {
  if (is_auto_sender(core::unicode::ascii_lower(sender))) return true;
  return is_auto_subject(core::unicode::ascii_lower(subject));
}

std::string scrub_tenant_vocab(std::string_view text, std::span<const core::VocabularyExclusion> exclusions) {
  std::string out(text);
  if (out.empty() || exclusions.empty()) return out;
  for (const auto& ex : exclusions) {
    if (!ex.enabled) continue;
    const std::string_view phrase = core::unicode::trim(ex.phrase);
    if (phrase.empty() || !has_white_space(phrase)) continue;
    const std::string needle = core::unicode::ascii_lower(phrase);
    const std::string lower = core::unicode::ascii_lower(out);
    std::string next;
    std::size_t copied = 0;
    std::size_t pos = 0;
    bool any = false;
    while ((pos = lower.find(needle, pos)) != std::string::npos) {
      const std::size_t end = pos + needle.size();
      const bool left_ok = pos == 0 || !is_ascii_alnum(static_cast<unsigned char>(lower[pos - 1]));
      const bool right_ok = end >= lower.size() || !is_ascii_alnum(static_cast<unsigned char>(lower[end]));
      if (!left_ok || !right_ok) {
        pos += 1;
        continue;
      }
      next.append(out, copied, pos - copied);
      next.push_back(' ');
      copied = end;
      pos = end;
      any = true;
    }
    if (!any) continue;
    next.append(out, copied, std::string::npos);
    out = std::move(next);
  }
  return out;
}

StoredEmailFeatures extract_stored_features(std::optional<std::string_view> subject, std::optional<std::string_view> body,
                                            std::optional<std::string_view> sender,
                                            std::span<const core::VocabularyExclusion> exclusions) {
  StoredEmailFeatures f;
  const std::string_view subj = subject.value_or("");
  f.is_auto = is_auto_sender(core::unicode::ascii_lower(sender.value_or(""))) ||
              is_auto_subject(core::unicode::ascii_lower(subj));
  f.clean_body_preview = core::email_identity::strip_quoted_text(body.value_or(""));
  f.new_content_chars = core::unicode::char_count(f.clean_body_preview);
  const std::string signal_text = subj.empty() ? f.clean_body_preview : std::string(subj) + "\n" + f.clean_body_preview;
  const std::string scrubbed = scrub_tenant_vocab(signal_text, exclusions);
  const auto& p = patterns();
  f.has_commitment = p.commitment.is_match(scrubbed);
  f.has_dollar = p.dollar.is_match(scrubbed);
  f.has_date = p.date.is_match(scrubbed);
  f.is_sentiment_signal = p.sentiment.is_match(scrubbed);
  f.is_issue_signal = p.issue.is_match(scrubbed);
  f.is_late_stage_signal = p.stage.is_match(scrubbed);
  f.thread_key = core::email_identity::normalize_subject_for_thread(subj);
  return f;
}

EmailFeatures features_with_per_deal_context(const StoredEmailFeatures& stored, const MailContext& mail,
                                             std::int64_t now, const std::unordered_set<std::string>& repeat_senders) {
  EmailFeatures f;
  f.thread_key = stored.thread_key;
  f.clean_body_preview = stored.clean_body_preview;
  f.new_content_chars = stored.new_content_chars;
  f.is_auto = stored.is_auto;
  f.has_commitment = stored.has_commitment;
  f.has_dollar = stored.has_dollar;
  f.has_date = stored.has_date;
  f.is_sentiment_signal = stored.is_sentiment_signal;
  f.is_issue_signal = stored.is_issue_signal;
  f.is_late_stage_signal = stored.is_late_stage_signal;

  if (stored.is_auto) {
    f.sender_weight = 0.0f;
  } else if (core::unicode::ascii_lower(mail.direction.value_or("")) == "incoming") {
    const std::string sender = core::unicode::ascii_lower(mail.from_email.value_or(""));
    f.sender_weight = !repeat_senders.empty() && repeat_senders.contains(sender) ? 1.0f : 0.4f;
  } else {
    f.sender_weight = 0.6f;
  }
  if (mail.received_at && *mail.received_at >= 1) {
    const float age_days = static_cast<float>(std::max<std::int64_t>(now - *mail.received_at, 0)) / 86400.0f;
    f.recency = std::clamp(std::exp2(-age_days / 30.0f), 0.1f, 1.0f);
  } else {
    f.recency = 0.3f;
  }
  const float length = stored.new_content_chars < 40 ? 0.2f : stored.new_content_chars < 200 ? 0.6f : 1.0f;
  float bonus = 0.0f;
  if (stored.has_commitment) bonus += 0.25f;
  if (stored.has_dollar) bonus += 0.15f;
  if (stored.has_date) bonus += 0.10f;
  f.score = f.sender_weight * f.recency * std::min(length + bonus, 1.5f) * (stored.is_late_stage_signal ? 1.4f : 1.0f);
  return f;
}

std::int64_t body_readability(const EmailFeatures& features) {
  const std::string_view head = core::unicode::prefix_chars(features.clean_body_preview, 240);
  const auto tags = std::count(head.begin(), head.end(), '<');
  return static_cast<std::int64_t>(features.new_content_chars) - 50 * static_cast<std::int64_t>(tags);
}

std::string signal_flags(const EmailFeatures& features) {
  std::string words;
  auto add = [&](std::string_view w) {
    if (!words.empty()) words += ", ";
    words += w;
  };
  if (features.has_commitment) add("commitment");
  if (features.has_dollar) add("$");
  if (features.has_date) add("date");
  return words.empty() ? std::string() : " [" + words + "]";
}

StageBuckets stage_signal_buckets(std::optional<std::string_view> subject, std::optional<std::string_view> body) {
  const std::string text = joined_text(subject, body);
  const auto& p = patterns();
  return {p.proposal.is_match(text), p.negotiation.is_match(text), p.procurement.is_match(text)};
}

CloseExecutionSignal close_execution_signal(std::optional<std::string_view> subject,
                                            std::optional<std::string_view> body) {
  const std::string text = joined_text(subject, body);
  const auto& p = patterns();
  if (p.execution.is_match(text)) {
    if (p.nda.is_match(text)) return CloseExecutionSignal::NdaOnly;
    if (p.commercial.is_match(text)) return CloseExecutionSignal::CommercialContract;
    return CloseExecutionSignal::Unqualified;
  }
  if (p.nda.is_match(text) && p.signed_.is_match(text)) return CloseExecutionSignal::NdaOnly;
  return CloseExecutionSignal::None;
}

}  // namespace parvix::pipelines::email_curation
