#pragma once
// The sent-domain allowlist learnt from the user's sent mail: every recipient
// domain of a sent mail, once per mail, minus automated senders and bulk-mail
// domains; then the pass that closes the commitments the sent mail fulfils.
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/mail_records.hpp"
#include "parvix/store/error.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::pipelines {

class SentAllowlistBuilder {
 public:
  // Closes the project commitments a sent mail (by row id) fulfils; the number closed.
  using CommitmentPass = std::function<store::StoreResult<std::uint64_t>(const store::ValidatedStore&, std::int64_t)>;

  // Without a commitment pass the pass reports that it is not available.
  SentAllowlistBuilder() = default;
  explicit SentAllowlistBuilder(CommitmentPass pass) : commitment_pass_(std::move(pass)) {}

  // The lower-cased addresses of a recipient header, in order, duplicates kept.
  static std::vector<std::string> extract_recipient_emails(std::string_view header);

  // The number of domains written for the mail, or the store error's text.
  std::expected<std::uint64_t, std::string> process_sent_email(const store::ValidatedStore& store,
                                                               const core::CanonicalEmail& email) const;

 private:
  CommitmentPass commitment_pass_;
};

}  // namespace parvix::pipelines
