#pragma once
// The participants of a mail (sender, To, Cc) as people and, outside consumer
// mailbox providers, companies keyed by registrable domain, with the display
// names seen in headers kept as attributions; each company is offered to the
// website enrichment.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/pipelines/company_enrichment.hpp"
#include "parvix/pipelines/participant_domains.hpp"
#include "parvix/pipelines/pipeline_error.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::pipelines {

struct Participant {
  std::string email;
  std::string domain;
  std::string registrable_domain;
  std::string role;  // "from", "to" or "cc"
  std::optional<std::string> display_name;
  bool is_external = true;
  bool operator==(const Participant&) const = default;
};

// An address as it came with the mail, with its display name when one was given.
struct InputAddress {
  std::string address;
  std::optional<std::string> display_name;
};

class ParticipantExtractionStage {
 public:
  // With the system's resolver and transport for the enrichment.
  ParticipantExtractionStage();
  explicit ParticipantExtractionStage(std::shared_ptr<const CompanyWebsiteEnrichmentStage> enrichment);

  static bool is_email_provider(std::string_view domain) { return pipelines::is_email_provider(domain); }

  static std::vector<Participant> extract_participants(const std::optional<InputAddress>& from,
                                                       const std::vector<InputAddress>& to,
                                                       const std::vector<InputAddress>& cc,
                                                       const std::set<std::string>& internal_domains);
  static std::optional<Participant> normalize_participant(std::string_view address,
                                                          const std::optional<std::string>& display_name,
                                                          std::string_view role,
                                                          const std::set<std::string>& internal_domains);

  // Always succeeds: failing statements are passed over for the next participant.
  PipelineResult<void> persist_participants(const store::ValidatedStore& store,
                                            const std::vector<Participant>& participants,
                                            const std::optional<std::string>& message_id,
                                            std::optional<std::int64_t> seen_at) const;

  void maybe_enrich_company(const store::ValidatedStore& store, std::int64_t company_id, std::string_view domain) const {
    enrichment_->maybe_enrich_company(store, company_id, domain);
  }

 private:
  std::shared_ptr<const CompanyWebsiteEnrichmentStage> enrichment_;
};

}  // namespace parvix::pipelines
