// Learning the sent-domain allowlist from sent mail.
#include "parvix/pipelines/sent_allowlist.hpp"

#include <spdlog/spdlog.h>

#include <optional>
#include <set>
#include <utility>

#include "parvix/core/unicode.hpp"
#include "parvix/pipelines/denylists.hpp"
#include "parvix/store/mail_sync_state.hpp"

namespace parvix::pipelines {

namespace {

namespace uni = core::unicode;

using Recipients = std::pair<std::optional<std::string>, std::optional<std::string>>;

// The To and Cc texts of the mail's e-mail artifact; none when it has no such
// artifact (then nothing is learnt and no commitment pass runs).
store::StoreResult<std::optional<Recipients>> read_recipients(const store::ValidatedStore& store,
                                                              std::string_view message_id) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(conn.error());
  auto st = (*conn)->prepare(
      "SELECT to_field, cc_field FROM artifacts WHERE external_id = ? AND artifact_type = 'email' LIMIT 1", message_id);
  if (!st) return std::unexpected(st.error());
  auto more = st->step();
  if (!more) return std::unexpected(more.error());
  if (!*more) return std::optional<Recipients>();
  auto to = PARVIX_TRY(st->row().get<std::optional<std::string>>(0));
  auto cc = PARVIX_TRY(st->row().get<std::optional<std::string>>(1));
  return std::optional<Recipients>(Recipients{std::move(to), std::move(cc)});
}

bool is_wrapper(char c) { return c == '"' || c == '\'' || c == '<' || c == '>'; }

std::string address_domain(std::string_view address) {
  auto at = address.find('@');
  if (at == std::string_view::npos) return {};
  auto rest = address.substr(at + 1);
  return uni::to_lower(uni::trim(rest.substr(0, rest.find('@'))));
}

}  // namespace

std::vector<std::string> SentAllowlistBuilder::extract_recipient_emails(std::string_view header) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= header.size()) {
    auto end = header.find_first_of(",;", start);
    if (end == std::string_view::npos) end = header.size();
    std::string_view piece = uni::trim(header.substr(start, end - start));
    start = end + 1;
    if (piece.empty()) continue;
    auto lt = piece.find('<');
    auto gt = piece.find('>');
    if (lt != std::string_view::npos && gt != std::string_view::npos && gt > lt + 1) piece = piece.substr(lt + 1, gt - lt - 1);
    while (!piece.empty() && is_wrapper(piece.front())) piece.remove_prefix(1);
    while (!piece.empty() && is_wrapper(piece.back())) piece.remove_suffix(1);
    std::string address = uni::to_lower(uni::trim(piece));
    if (address.find('@') != std::string::npos) out.push_back(std::move(address));
  }
  return out;
}

std::expected<std::uint64_t, std::string> SentAllowlistBuilder::process_sent_email(
    const store::ValidatedStore& store, const core::CanonicalEmail& email) const {
  auto recipients = read_recipients(store, email.source_message_id);
  if (!recipients) return std::unexpected(recipients.error().text());
  if (!*recipients) return 0;
  if (denylists::is_optout_message(email.subject, email.body_preview)) return 0;

  std::vector<std::string> addresses;
  if ((*recipients)->first) addresses = extract_recipient_emails(*(*recipients)->first);
  if ((*recipients)->second)
    for (auto& a : extract_recipient_emails(*(*recipients)->second)) addresses.push_back(std::move(a));

  const std::int64_t seen_at = email.received_at.value_or(email.created_at);
  std::set<std::string> written;
  std::uint64_t count = 0;
  for (const auto& address : addresses) {
    if (denylists::is_system_sender_email(address)) continue;
    std::string domain = address_domain(address);
    if (domain.empty() || denylists::is_marketing_infra_domain(domain)) continue;
    if (!written.insert(domain).second) continue;
    auto r = store::upsert_sent_domain_allowlist(store, domain, seen_at);
    if (!r) return std::unexpected(r.error().text());
    ++count;
  }

  if (email.id >= 1) {
    auto fulfilled = commitment_pass_
                         ? commitment_pass_(store, email.id)
                         : store::StoreResult<std::uint64_t>(std::unexpected(store::StoreError::other(
                               "commitment fulfilment is not available in this build")));
    if (!fulfilled) {
      spdlog::warn("Phase 6.4: commitment fulfillment scan failed email_id={} error={}", email.id,
                   fulfilled.error().text());
    } else if (*fulfilled > 0) {
      spdlog::info("Phase 6.4: sent email auto-fulfilled {} commitment(s) email_id={} fulfilled={}", *fulfilled,
                   email.id, *fulfilled);
    }
  }
  return count;
}

}  // namespace parvix::pipelines
