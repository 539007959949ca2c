#pragma once
// The legal name of a correspondent's company from its public web site: when
// an attempt is due, the home page of the registrable domain (HTTPS, then HTTP)
// and up to five "about" pages are read and the best name candidate is stored
// with its provenance.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "parvix/pipelines/pipeline_error.hpp"
#include "parvix/pipelines/website_fetch.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::pipelines {

struct ExtractedLegalName {
  std::string name;
  std::string source;
  std::string evidence;
  double confidence = 0.0;
  bool operator==(const ExtractedLegalName&) const = default;
};

struct WebsiteFetchSuccess {
  std::string website_url;
  std::optional<ExtractedLegalName> name;
};

// A success, or the failure message.
using WebsiteFetchResult = std::variant<WebsiteFetchSuccess, std::string>;

class CompanyWebsiteEnrichmentStage {
 public:
  // Fetches through the given client; the default one resolves and connects
  // through the system.
  explicit CompanyWebsiteEnrichmentStage(std::shared_ptr<const website::SafeWebClient> client);
  CompanyWebsiteEnrichmentStage();

  // `now` in whole Unix seconds.
  static bool should_enrich(const std::optional<std::string>& legal_name, std::optional<std::int64_t> last_enriched_at,
                            const std::optional<std::string>& enrich_status, double confidence, std::int64_t now);
  WebsiteFetchResult fetch_and_extract(std::string_view domain) const;
  static std::optional<ExtractedLegalName> extract_from_html(std::string_view html, std::string_view domain);
  static bool is_noise_candidate_name(std::string_view text);
  static PipelineResult<void> persist_enrichment(const store::ValidatedStore& store, std::int64_t company_id,
                                                 const std::string& website_url,
                                                 const std::optional<ExtractedLegalName>& name,
                                                 const std::optional<std::string>& failure);

  // The whole enrichment of one company; outcomes are logged, never returned.
  void maybe_enrich_company(const store::ValidatedStore& store, std::int64_t company_id, std::string_view domain) const;

 private:
  std::shared_ptr<const website::SafeWebClient> client_;
};

}  // namespace parvix::pipelines
