#pragma once
// What the user confirmed: learned tagging patterns by sender domain and
// subject words, and the spreading of a confirmed project to the mails that
// evidently belong with it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/store/error.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::pipelines::project_identify {

enum class PatternType { SenderDomain, SubjectKeywords };
// "sender_domain" or "subject_keywords".
std::string_view pattern_type_text(PatternType type);

class LearningStore {
 public:
  explicit LearningStore(store::ValidatedStore store) : store_(std::move(store)) {}

  // One user confirmation: the sender domain (as passed) and the subject's
  // keyword phrase become patterns of the project, each created or
  // strengthened. A failure of the domain pattern ends the call before the
  // subject pattern.
  store::StoreResult<void> record_confirmation(std::int64_t email_id, std::int64_t project_id,
                                               const std::optional<std::string>& sender_domain,
                                               const std::optional<std::string>& subject);

  // Creates the pattern at 0.5, or raises it by 0.15 up to 0.99 and counts it.
  store::StoreResult<void> upsert_pattern(PatternType type, std::string_view value, std::int64_t project_id,
                                          std::int64_t at);

  // The first three words of the lower-cased subject, after dropping every
  // character that is neither a letter, a digit nor white space.
  static std::string extract_keywords(std::string_view subject);

 private:
  store::ValidatedStore store_;
};

// How a tag came about; its text is the tag's reason code.
enum class TagProvenance { AutoIdentify, UserConfirmedTray, UserConfirmedFuzzy, UserManual, ThreadInheritance };
std::string_view tag_provenance_text(TagProvenance provenance);
double tag_provenance_confidence(TagProvenance provenance);
bool tag_provenance_is_automatic(TagProvenance provenance);

// The confirmed mail, as the caller read it.
struct SimilaritySource {
  std::int64_t id = 0;
  std::optional<std::string> thread_id;
  std::optional<std::string> sender_domain;  // lower-cased part of the sender after "@"
  std::optional<std::string> subject;
};

struct PropagationResult {
  std::vector<std::int64_t> tagged_email_ids;  // in the order tagged, the confirmed mail first
  std::size_t thread_tagged = 0;
  std::size_t fuzzy_tagged = 0;
};

class SimilarityTagger {
 public:
  static constexpr std::int64_t kMaxSimilar = 10;

  explicit SimilarityTagger(store::ValidatedStore store) : store_(std::move(store)) {}

  // Tags the confirmed mail, then every untagged mail of its thread, then up to
  // ten recent untagged mails from the same sender domain whose subject starts
  // with the same words. The similar-mail step is skipped for a free-mail
  // sender domain and for a subject without words, where it would match
  // unrelated mail. The threshold takes no part in the matching. The first
  // failure ends the call; tags already written stay.
  store::StoreResult<PropagationResult> propagate_tag(const SimilaritySource& source, std::int64_t project_id,
                                                      double similarity_threshold, std::int32_t lookback_days);

  store::StoreResult<void> apply_tag(std::int64_t email_id, std::int64_t project_id, TagProvenance provenance);

  // The first three words of the lower-cased subject after leading "re:",
  // then "fwd:", then "fw:" markers are removed, other characters than
  // letters, digits and white space read as blanks.
  static std::string extract_subject_prefix(std::string_view subject);

 private:
  store::ValidatedStore store_;
};

}  // namespace parvix::pipelines::project_identify
