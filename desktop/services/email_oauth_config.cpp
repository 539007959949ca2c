// email_oauth_config.json: defaults, the migration of retired values and the getters.
#include "parvix/desktop/email_oauth_config.hpp"

#include <mutex>
#include <system_error>

#include <spdlog/spdlog.h>

#include "parvix/core/app_data.hpp"
#include "parvix/core/files.hpp"
#include "parvix/core/unicode.hpp"

#ifndef PARVIX_GOOGLE_CLIENT_ID
#define PARVIX_GOOGLE_CLIENT_ID ""
#endif
#ifndef PARVIX_GOOGLE_CLIENT_SECRET
#define PARVIX_GOOGLE_CLIENT_SECRET ""
#endif
#ifndef PARVIX_GOOGLE_CONNECT_CLIENT_ID
#define PARVIX_GOOGLE_CONNECT_CLIENT_ID ""
#endif
#ifndef PARVIX_GOOGLE_CONNECT_CLIENT_SECRET
#define PARVIX_GOOGLE_CONNECT_CLIENT_SECRET ""
#endif
#ifndef PARVIX_GOOGLE_RETIRED_CLIENT_ID_1
#define PARVIX_GOOGLE_RETIRED_CLIENT_ID_1 ""
#endif
#ifndef PARVIX_GOOGLE_RETIRED_CLIENT_ID_2
#define PARVIX_GOOGLE_RETIRED_CLIENT_ID_2 ""
#endif
#ifndef PARVIX_OFFICE365_CLIENT_ID
#define PARVIX_OFFICE365_CLIENT_ID ""
#endif
#ifndef PARVIX_OFFICE365_CONNECT_CLIENT_ID
#define PARVIX_OFFICE365_CONNECT_CLIENT_ID ""
#endif
#ifndef PARVIX_GOOGLE_LEGACY_SECRET_MARKER
#define PARVIX_GOOGLE_LEGACY_SECRET_MARKER ""
#endif

namespace parvix::desktop {

namespace fs = std::filesystem;

void EmailOAuthConfig::read_json(json::ObjectReader& r) {
  r.optional("google_client_id", google_client_id)
      .optional("google_client_secret", google_client_secret)
      .optional("office365_client_id", office365_client_id)
      .optional("office365_client_secret", office365_client_secret)
      .optional("google_connect_client_id", google_connect_client_id)
      .optional("google_connect_client_secret", google_connect_client_secret)
      .optional("office365_connect_client_id", office365_connect_client_id)
      .optional("office365_connect_client_secret", office365_connect_client_secret);
}

void EmailOAuthConfig::write_json(json::ObjectWriter& w) const {
  w.field("google_client_id", google_client_id)
      .field("google_client_secret", google_client_secret)
      .field("office365_client_id", office365_client_id)
      .field("office365_client_secret", office365_client_secret)
      .field("google_connect_client_id", google_connect_client_id)
      .field("google_connect_client_secret", google_connect_client_secret)
      .field("office365_connect_client_id", office365_connect_client_id)
      .field("office365_connect_client_secret", office365_connect_client_secret);
}

namespace {

std::optional<std::string> non_empty(std::string_view s) {
  return s.empty() ? std::nullopt : std::optional<std::string>(s);
}

std::mutex g_builtins_mu;
std::optional<EmailOAuthBuiltins> g_override;

bool blank(const std::optional<std::string>& v) { return !v || core::unicode::trim(*v).empty(); }
bool usable(const std::optional<std::string>& v) { return !blank(v); }
bool equals(const std::optional<std::string>& v, std::string_view builtin) {
  return v && !builtin.empty() && *v == builtin;
}

EmailOAuthConfig default_record(const EmailOAuthBuiltins& b) {
  EmailOAuthConfig c;
  c.google_client_id = b.google_client_id;
  c.google_client_secret = b.google_client_secret;
  c.office365_client_id = b.office365_client_id;
  c.google_connect_client_id = b.google_connect_client_id;
  c.google_connect_client_secret = b.google_connect_client_secret;
  c.office365_connect_client_id = b.office365_connect_client_id;
  return c;
}

// Replaces blank and retired values; true when anything changed.
bool migrate(EmailOAuthConfig& c, const EmailOAuthBuiltins& b) {
  bool changed = false;
  if (blank(c.google_client_id) || equals(c.google_client_id, b.google_retired_client_id_1) ||
      equals(c.google_client_id, b.google_retired_client_id_2)) {
    spdlog::info("Migrating Google client ID and secret to current defaults");
    c.google_client_id = b.google_client_id;
    c.google_client_secret = b.google_client_secret;
    changed = true;
  }
  if (blank(c.office365_client_id) || equals(c.office365_client_id, b.office365_connect_client_id)) {
    spdlog::info("Migrating Office 365 client ID from legacy to new");
    c.office365_client_id = b.office365_client_id;
    changed = true;
  }
  if (blank(c.google_connect_client_id) || equals(c.google_connect_client_id, b.google_retired_client_id_2) ||
      equals(c.google_connect_client_id, b.google_client_id)) {
    spdlog::info("Migrating Google connect client ID + secret to verified-project defaults");
    c.google_connect_client_id = b.google_connect_client_id;
    c.google_connect_client_secret = b.google_connect_client_secret;
    changed = true;
  }
  // A build without the connect secret has nothing to put in its place.
  if (equals(c.google_connect_client_id, b.google_connect_client_id) && b.google_connect_client_secret &&
      c.google_connect_client_secret != b.google_connect_client_secret) {
    c.google_connect_client_secret = b.google_connect_client_secret;
    changed = true;
  }
  if (blank(c.office365_connect_client_id)) {
    c.office365_connect_client_id = usable(c.office365_client_id) ? *c.office365_client_id : b.office365_client_id;
    changed = true;
  }
  if (blank(c.office365_connect_client_secret)) {
    c.office365_connect_client_secret =
        usable(c.office365_client_secret) ? c.office365_client_secret : std::optional<std::string>{};
    changed = true;
  }
  return changed;
}

const std::optional<std::string>& first_usable(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return usable(a) ? a : b;
}

bool holds_marker(const std::optional<std::string>& v, std::string_view marker) {
  return v && !marker.empty() && v->find(marker) != std::string::npos;
}

}  // namespace

EmailOAuthBuiltins email_oauth_builtins() {
  std::lock_guard lock(g_builtins_mu);
  if (g_override) return *g_override;
  return EmailOAuthBuiltins{
      PARVIX_GOOGLE_CLIENT_ID,           non_empty(PARVIX_GOOGLE_CLIENT_SECRET),
      PARVIX_GOOGLE_CONNECT_CLIENT_ID,   non_empty(PARVIX_GOOGLE_CONNECT_CLIENT_SECRET),
      PARVIX_GOOGLE_RETIRED_CLIENT_ID_1, PARVIX_GOOGLE_RETIRED_CLIENT_ID_2,
      PARVIX_OFFICE365_CLIENT_ID,        PARVIX_OFFICE365_CONNECT_CLIENT_ID,
      PARVIX_GOOGLE_LEGACY_SECRET_MARKER};
}

void override_email_oauth_builtins(std::optional<EmailOAuthBuiltins> builtins) {
  std::lock_guard lock(g_builtins_mu);
  g_override = std::move(builtins);
}

fs::path get_email_oauth_config_path() {
  const fs::path dir = core::config::get_app_data_dir();
  (void)core::files::create_private_dirs(dir);
  return dir / std::string(kEmailOAuthConfigFile);
}

std::string email_oauth_config_text(const EmailOAuthConfig& config) { return json::to_pretty(config); }

std::expected<void, std::string> save_email_oauth_config(const EmailOAuthConfig& config) {
  auto written = core::files::write_file_atomic(get_email_oauth_config_path(), email_oauth_config_text(config));
  if (!written) return std::unexpected(written.error().cause.empty() ? written.error().message : written.error().cause);
  return {};
}

EmailOAuthConfig load_email_oauth_config() {
  const auto builtins = email_oauth_builtins();
  const fs::path path = get_email_oauth_config_path();
  std::optional<EmailOAuthConfig> stored;
  if (auto text = core::files::read_file(path)) {
    if (auto parsed = json::from_text<EmailOAuthConfig>(*text)) stored = std::move(*parsed);
  }
  if (!stored) {
    auto record = default_record(builtins);
    (void)save_email_oauth_config(record);
    return record;
  }
  if (migrate(*stored, builtins)) (void)save_email_oauth_config(*stored);
  return std::move(*stored);
}

std::string get_google_client_id() {
  auto c = load_email_oauth_config();
  const auto& v = first_usable(c.google_connect_client_id, c.google_client_id);
  return usable(v) ? *v : email_oauth_builtins().google_client_id;
}

std::optional<std::string> get_google_client_secret() {
  auto c = load_email_oauth_config();
  const auto marker = email_oauth_builtins().google_legacy_secret_marker;
  for (const auto* v : {&c.google_connect_client_secret, &c.google_client_secret})
    if (usable(*v) && !holds_marker(*v, marker)) return *v;
  return std::nullopt;
}

std::string get_office365_client_id() {
  auto c = load_email_oauth_config();
  const auto& v = first_usable(c.office365_connect_client_id, c.office365_client_id);
  return usable(v) ? *v : email_oauth_builtins().office365_client_id;
}

std::string get_google_device_client_id() {
  auto c = load_email_oauth_config();
  const auto& v = first_usable(c.google_client_id, c.google_connect_client_id);
  return usable(v) ? *v : email_oauth_builtins().google_client_id;
}

std::optional<std::string> get_google_device_client_secret() {
  auto c = load_email_oauth_config();
  const auto& v = first_usable(c.google_client_secret, c.google_connect_client_secret);
  return usable(v) ? v : std::nullopt;
}

std::string get_office365_device_client_id() {
  auto c = load_email_oauth_config();
  const auto& v = first_usable(c.office365_client_id, c.office365_connect_client_id);
  return usable(v) ? *v : email_oauth_builtins().office365_client_id;
}

}  // namespace parvix::desktop
