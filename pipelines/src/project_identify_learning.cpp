// Learned tagging patterns and the similarity tagger.
#include "parvix/pipelines/project_identify_learning.hpp"

#include <spdlog/spdlog.h>

#include "parvix/core/unicode.hpp"
#include "parvix/pipelines/participant_domains.hpp"
#include "parvix/store/repo_project_tags.hpp"
#include "parvix/store/repo_tag_prompts.hpp"

namespace parvix::pipelines::project_identify {

namespace {

namespace uni = core::unicode;

constexpr std::int64_t kSecondsPerDay = 86'400;

// The first three white-space-separated words, joined by one blank.
std::string first_three_words(std::string_view text) {
  std::string out;
  std::size_t taken = 0;
  for (auto word : uni::split_white_space(text)) {
    if (taken++ == 3) break;
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

void strip_repeated(std::string_view& text, std::string_view marker) {
  while (text.starts_with(marker)) text.remove_prefix(marker.size());
}

}  // namespace

std::string_view pattern_type_text(PatternType type) {
  return type == PatternType::SenderDomain ? "sender_domain" : "subject_keywords";
}

std::string LearningStore::extract_keywords(std::string_view subject) {
  auto lower = uni::to_lower(subject);
  std::string kept;
  for (std::size_t pos = 0; pos < lower.size();) {
    auto c = uni::decode_next(lower, pos);
    if (uni::is_alphanumeric(c) || uni::is_white_space(c)) uni::append_utf8(kept, c);
  }
  return first_three_words(kept);
}

store::StoreResult<void> LearningStore::upsert_pattern(PatternType type, std::string_view value,
                                                       std::int64_t project_id, std::int64_t at) {
  auto r = PARVIX_TRY(store::upsert_learned_pattern(store_, pattern_type_text(type), value, project_id, at));
  if (r.created)
    spdlog::debug("Created new pattern pattern_type={} pattern_value={} project_id={}", pattern_type_text(type),
                  value, project_id);
  else
    spdlog::debug("Updated pattern confidence pattern_type={} pattern_value={} project_id={} new_confidence={}",
                  pattern_type_text(type), value, project_id, r.confidence);
  return {};
}

store::StoreResult<void> LearningStore::record_confirmation(std::int64_t email_id, std::int64_t project_id,
                                                            const std::optional<std::string>& sender_domain,
                                                            const std::optional<std::string>& subject) {
  auto now = store_.clock().unix_seconds();
  if (sender_domain && !sender_domain->empty())
    PARVIX_TRY(upsert_pattern(PatternType::SenderDomain, *sender_domain, project_id, now));
  if (subject) {
    auto phrase = extract_keywords(*subject);
    if (!phrase.empty()) PARVIX_TRY(upsert_pattern(PatternType::SubjectKeywords, phrase, project_id, now));
  }
  spdlog::info("Recorded confirmation patterns email_id={} project_id={}", email_id, project_id);
  return {};
}

std::string_view tag_provenance_text(TagProvenance provenance) {
  switch (provenance) {
    case TagProvenance::AutoIdentify: return "auto_identify";
    case TagProvenance::UserConfirmedTray: return "user_confirmed_tray";
    case TagProvenance::UserConfirmedFuzzy: return "user_confirmed_fuzzy";
    case TagProvenance::UserManual: return "user_manual";
    case TagProvenance::ThreadInheritance: return "thread_inheritance";
  }
  return "auto_identify";
}

double tag_provenance_confidence(TagProvenance provenance) {
  return provenance == TagProvenance::AutoIdentify ? 0.9 : 1.0;
}

bool tag_provenance_is_automatic(TagProvenance provenance) { return provenance == TagProvenance::AutoIdentify; }

std::string SimilarityTagger::extract_subject_prefix(std::string_view subject) {
  auto lower = uni::to_lower(subject);
  std::string_view rest = lower;
  strip_repeated(rest, "re:");
  strip_repeated(rest, "fwd:");
  strip_repeated(rest, "fw:");
  std::string spaced;
  for (std::size_t pos = 0; pos < rest.size();) {
    auto c = uni::decode_next(rest, pos);
    if (uni::is_alphanumeric(c) || uni::is_white_space(c)) uni::append_utf8(spaced, c);
    else spaced += ' ';
  }
  return first_three_words(spaced);
}

store::StoreResult<void> SimilarityTagger::apply_tag(std::int64_t email_id, std::int64_t project_id,
                                                     TagProvenance provenance) {
  auto now = store_.clock().unix_seconds();
  PARVIX_TRY(store::assign_email_project_tag(store_, email_id, project_id, tag_provenance_confidence(provenance),
                                             tag_provenance_is_automatic(provenance), tag_provenance_text(provenance),
                                             now));
  spdlog::debug("Applied tag email_id={} project_id={} provenance={}", email_id, project_id,
                tag_provenance_text(provenance));
  return {};
}

store::StoreResult<PropagationResult> SimilarityTagger::propagate_tag(const SimilaritySource& source,
                                                                      std::int64_t project_id,
                                                                      double similarity_threshold,
                                                                      std::int32_t lookback_days) {
  spdlog::debug("propagate_tag source_email={} project_id={} similarity_threshold={} lookback_days={}", source.id,
                project_id, similarity_threshold, lookback_days);
  PropagationResult result;
  PARVIX_TRY(apply_tag(source.id, project_id, TagProvenance::UserConfirmedTray));
  result.tagged_email_ids.push_back(source.id);

  if (source.thread_id) {
    for (auto id : PARVIX_TRY(store::untagged_thread_mail_ids(store_, *source.thread_id, source.id))) {
      PARVIX_TRY(apply_tag(id, project_id, TagProvenance::ThreadInheritance));
      ++result.thread_tagged;
      result.tagged_email_ids.push_back(id);
    }
  }

  if (source.sender_domain && source.subject) {
    auto domain = uni::ascii_lower(uni::trim(*source.sender_domain));
    auto prefix = extract_subject_prefix(*source.subject);
    // A free-mail domain is shared by strangers, and an empty prefix matches
    // every subject: neither says that two mails belong together.
    if (!domain.empty() && !prefix.empty() && !is_email_provider(domain)) {
      auto cutoff = store_.clock().unix_seconds() - static_cast<std::int64_t>(lookback_days) * kSecondsPerDay;
      auto similar =
          PARVIX_TRY(store::similar_untagged_mail_ids(store_, domain, prefix, source.id, cutoff, kMaxSimilar));
      for (auto id : similar) {
        if (std::find(result.tagged_email_ids.begin(), result.tagged_email_ids.end(), id) !=
            result.tagged_email_ids.end())
          continue;
        PARVIX_TRY(apply_tag(id, project_id, TagProvenance::UserConfirmedFuzzy));
        ++result.fuzzy_tagged;
        result.tagged_email_ids.push_back(id);
      }
    }
  }
  spdlog::info("Propagated tag to similar emails source_email_id={} project_id={} thread_tagged={} fuzzy_tagged={}",
               source.id, project_id, result.thread_tagged, result.fuzzy_tagged);
  return result;
}

}  // namespace parvix::pipelines::project_identify
