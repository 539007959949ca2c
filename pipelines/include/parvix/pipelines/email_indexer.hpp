#pragma once
// The mail indexer: per-mail features, body checksum, content fingerprint and
// duplicate resolution; signal classification; whole-store and per-project
// re-indexing and the one-time mail backfills. Everything here is best effort:
// failures are logged and never reach the caller.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "parvix/core/json.hpp"
#include "parvix/core/settings.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::pipelines::email_indexer {

inline constexpr std::int64_t kExtractorVersion = 3;
inline constexpr std::size_t kPreviewChars = 4000;
inline constexpr std::size_t kReindexPage = 500;
inline constexpr std::size_t kIdChunk = 200;

struct MailTexts {
  std::optional<std::string> subject;
  std::optional<std::string> body;
  std::optional<std::string> from_email;
  std::optional<std::string> direction;
};

// Reads the vocabulary exclusions afresh, then indexes with them.
void index_email(const store::ValidatedStore& store, std::int64_t email_id, const MailTexts& mail);
void index_email_with_exclusions(const store::ValidatedStore& store,
                                 std::span<const core::VocabularyExclusion> exclusions, std::int64_t email_id,
                                 const MailTexts& mail);

// Exactly "outgoing", ASCII case ignored.
bool is_outgoing(std::optional<std::string_view> direction);

struct ReindexSummary {
  std::uint64_t scanned = 0;
  std::uint64_t indexed = 0;
  std::uint64_t skipped = 0;

  static constexpr std::string_view json_name = "ReindexSummary";
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const ReindexSummary&) const = default;
};

std::expected<ReindexSummary, std::string> reindex_all_emails(const store::ValidatedStore& store);
std::expected<ReindexSummary, std::string> reindex_project_emails(const store::ValidatedStore& store,
                                                                  std::int64_t project_id);
std::uint64_t index_and_resolve_email_ids(const store::ValidatedStore& store, std::span<const std::int64_t> ids);

// Once per base name and dedup mode ("<base>_shadow" / "<base>_enforce").
void email_dedup_backfill_with_marker(const store::ValidatedStore& store, std::string_view base_name);
// Once per marker: drops the vectors of mails dominated by quoted history.
void email_reembed_quote_heavy_once(const store::ValidatedStore& store, std::string_view marker);

// Classifies the mail with the built-in signal schema and stores its
// `email_signals` row; a mail whose subject and body are both blank is skipped.
void index_email_signals(const store::ValidatedStore& store, std::int64_t email_id,
                         std::optional<std::string_view> subject, std::optional<std::string_view> body);

}  // namespace parvix::pipelines::email_indexer
