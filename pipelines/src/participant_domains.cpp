// Registrable domains by the Public Suffix List, and free-mail providers.
#include "parvix/pipelines/participant_domains.hpp"

#include <libpsl.h>

#include <algorithm>
#include <array>

namespace parvix::pipelines {

namespace {

// The newest list available: the system's "publicsuffix" data when installed,
// else the one built into the library. Loaded once and shared read-only.
const psl_ctx_t* suffix_list() {
  static const psl_ctx_t* ctx = [] {
    const psl_ctx_t* latest = psl_latest(nullptr);
    return latest ? latest : psl_builtin();
  }();
  return ctx;
}

constexpr std::array<std::string_view, 19> kEmailProviders{
    "gmail.com",      "googlemail.com", "yahoo.com",   "yahoo.co.uk", "outlook.com",
    "hotmail.com",    "live.com",       "msn.com",     "aol.com",     "icloud.com",
    "me.com",         "mac.com",        "protonmail.com", "proton.me", "zoho.com",
    "yandex.com",     "fastmail.com",   "tutanota.com", "mail.com",
};

}  // namespace

std::string get_registrable_domain(std::string_view host) {
  std::string text(host);
  const psl_ctx_t* ctx = suffix_list();
  if (!ctx || text.empty()) return text;
  const char* found = psl_registrable_domain(ctx, text.c_str());
  if (!found) return text;
  return std::string(found);
}

bool is_email_provider(std::string_view domain) {
  return std::find(kEmailProviders.begin(), kEmailProviders.end(), domain) != kEmailProviders.end();
}

}  // namespace parvix::pipelines
