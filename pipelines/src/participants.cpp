// Participant extraction and persistence.
#include "parvix/pipelines/participants.hpp"

#include <spdlog/spdlog.h>

#include "parvix/core/unicode.hpp"
#include "parvix/pipelines/denylists.hpp"

namespace parvix::pipelines {

namespace {

namespace uni = core::unicode;

// The company id for the registrable domain, created when missing.
std::optional<std::int64_t> upsert_company(store::Connection& conn, const Participant& p, std::int64_t now) {
  auto id = conn.query_optional<std::int64_t>(
      "INSERT INTO companies (name, registrable_domain, display_name_guess, type, status, created_at, updated_at) "
      "VALUES (?1, ?1, ?2, 'external', 'active', ?3, ?3) "
      "ON CONFLICT(registrable_domain) DO UPDATE SET updated_at = excluded.updated_at RETURNING id",
      p.registrable_domain, p.display_name, now);
  if (id && *id) return **id;
  if (!id) spdlog::debug("Insert failed, fetching existing company error={}", id.error().text());
  auto existing = conn.query_optional<std::int64_t>("SELECT id FROM companies WHERE registrable_domain = ?",
                                                    p.registrable_domain);
  if (existing && *existing) return **existing;
  return std::nullopt;
}

}  // namespace

ParticipantExtractionStage::ParticipantExtractionStage()
    : enrichment_(std::make_shared<CompanyWebsiteEnrichmentStage>()) {}

ParticipantExtractionStage::ParticipantExtractionStage(std::shared_ptr<const CompanyWebsiteEnrichmentStage> enrichment)
    : enrichment_(std::move(enrichment)) {}

std::optional<Participant> ParticipantExtractionStage::normalize_participant(
    std::string_view address, const std::optional<std::string>& display_name, std::string_view role,
    const std::set<std::string>& internal_domains) {
  std::string email = uni::to_lower(uni::trim(address));
  auto at = email.find('@');
  if (at == std::string::npos) {
    spdlog::debug("Invalid email: no @ symbol email={}", email);
    return std::nullopt;
  }
  if (email.find('@', at + 1) != std::string::npos) {
    spdlog::debug("Invalid email: multiple @ symbols email={}", email);
    return std::nullopt;
  }
  if (denylists::is_system_sender_email(email)) {
    spdlog::debug("Skipping system sender participant email={}", email);
    return std::nullopt;
  }
  Participant p;
  p.domain = email.substr(at + 1);
  p.registrable_domain = get_registrable_domain(p.domain);
  if (denylists::is_marketing_infra_domain(p.registrable_domain)) {
    spdlog::debug("Skipping marketing infra participant email={} domain={}", email, p.registrable_domain);
    return std::nullopt;
  }
  if (is_email_provider(p.registrable_domain))
    spdlog::info("Skipping company creation for email provider domain={}", p.registrable_domain);
  p.email = std::move(email);
  p.is_external = internal_domains.empty() || !internal_domains.contains(p.registrable_domain);
  if (display_name) {
    auto trimmed = uni::trim(*display_name);
    if (!trimmed.empty()) p.display_name = std::string(trimmed);
  }
  p.role = std::string(role);
  return p;
}

std::vector<Participant> ParticipantExtractionStage::extract_participants(const std::optional<InputAddress>& from,
                                                                          const std::vector<InputAddress>& to,
                                                                          const std::vector<InputAddress>& cc,
                                                                          const std::set<std::string>& internal_domains) {
  std::vector<Participant> out;
  auto add = [&](const InputAddress& a, std::string_view role) {
    if (auto p = normalize_participant(a.address, a.display_name, role, internal_domains)) out.push_back(std::move(*p));
  };
  if (from) add(*from, "from");
  for (const auto& a : to) add(a, "to");
  for (const auto& a : cc) add(a, "cc");
  return out;
}

PipelineResult<void> ParticipantExtractionStage::persist_participants(const store::ValidatedStore& store,
                                                                      const std::vector<Participant>& participants,
                                                                      const std::optional<std::string>& message_id,
                                                                      std::optional<std::int64_t> seen_at) const {
  const std::int64_t now = store.clock().unix_seconds();
  const std::int64_t seen = seen_at.value_or(now);
  for (const auto& p : participants) {
    std::optional<std::int64_t> company_id;
    if (!is_email_provider(p.registrable_domain)) {
      {
        auto conn = store.acquire();
        if (conn) {
          company_id = upsert_company(**conn, p, now);
          if (company_id)
            (void)(*conn)->execute(
                "INSERT OR IGNORE INTO company_domains (company_id, domain, created_at) VALUES (?, ?, ?)", *company_id,
                p.registrable_domain, now);
        }
      }
      // The connection goes back to the pool before the web requests.
      if (company_id) maybe_enrich_company(store, *company_id, p.registrable_domain);
    }
    auto conn = store.acquire();
    if (!conn) continue;
    (void)(*conn)->execute(
        "INSERT INTO people (name, email, primary_email, display_name, company_id, is_external, last_seen_at, "
        "created_at, updated_at) VALUES (COALESCE(?1, ?2), ?2, ?2, ?1, ?3, ?4, ?5, ?6, ?6) "
        "ON CONFLICT(email) DO UPDATE SET display_name = COALESCE(excluded.display_name, people.display_name), "
        "company_id = COALESCE(excluded.company_id, people.company_id), "
        "last_seen_at = MAX(COALESCE(people.last_seen_at, 0), excluded.last_seen_at), "
        "updated_at = excluded.updated_at",
        p.display_name, p.email, company_id, p.is_external ? 1 : 0, seen, now);
    if (p.display_name) {
      (void)(*conn)->execute(
          "INSERT INTO entity_attributions (entity_type, entity_id, field_name, source, confidence, evidence_text, "
          "message_id, created_at) SELECT 'person', id, 'display_name', ?, 0.8, ?, ?, ? FROM people WHERE email = ?",
          p.role, *p.display_name, message_id, now, p.email);
    }
  }
  return {};
}

}  // namespace parvix::pipelines
