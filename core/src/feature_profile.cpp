#include "parvix/core/feature_profile.hpp"

#include <system_error>

#include <fmt/format.h>

#include "parvix/core/app_data.hpp"
#include "parvix/core/clock.hpp"
#include "parvix/core/env.hpp"
#include "parvix/core/files.hpp"
#include "parvix/core/logging.hpp"
#include "parvix/core/unicode.hpp"

namespace parvix::core {

namespace fs = std::filesystem;

void EmailFilingOptions::read_json(json::ObjectReader& r) {
  r.defaulted("email_filing_enabled", email_filing_enabled)
      .defaulted("user_allowlist", user_allowlist)
      .defaulted("multi_opp_policy", multi_opp_policy)
      .defaulted("rag_enabled", rag_enabled)
      .defaulted("knowledge_graph_enabled", knowledge_graph_enabled)
      .defaulted("knowledge_graph_user_allowlist", knowledge_graph_user_allowlist)
      .defaulted("debug_collection_enabled", debug_collection_enabled)
      .defaulted("debug_collection_user_allowlist", debug_collection_user_allowlist)
      .defaulted("upload_live", upload_live)
      .optional("file_emails_received_after", file_emails_received_after)
      .defaulted("allowed_opportunity_ids", allowed_opportunity_ids)
      .optional("max_total_uploads", max_total_uploads)
      .optional("max_uploads_per_opportunity", max_uploads_per_opportunity);
}

void EmailFilingOptions::write_json(json::ObjectWriter& w) const {
  w.field("email_filing_enabled", email_filing_enabled)
      .field("user_allowlist", user_allowlist)
      .field("multi_opp_policy", multi_opp_policy)
      .field("rag_enabled", rag_enabled)
      .field("knowledge_graph_enabled", knowledge_graph_enabled)
      .field("knowledge_graph_user_allowlist", knowledge_graph_user_allowlist)
      .field("debug_collection_enabled", debug_collection_enabled)
      .field("debug_collection_user_allowlist", debug_collection_user_allowlist)
      .field("upload_live", upload_live)
      .field("file_emails_received_after", file_emails_received_after)
      .field("allowed_opportunity_ids", allowed_opportunity_ids)
      .field("max_total_uploads", max_total_uploads)
      .field("max_uploads_per_opportunity", max_uploads_per_opportunity);
}

void FeatureProfileState::read_json(json::ObjectReader& r) {
  r.defaulted("profile", profile)
      .defaulted("locked", locked)
      .defaulted("options", options)
      .defaulted("source", source)
      .defaulted("fetched_at", fetched_at)
      .optional("device_user_email", device_user_email);
}

void FeatureProfileState::write_json(json::ObjectWriter& w) const {
  w.field("profile", profile)
      .field("locked", locked)
      .field("options", options)
      .field("source", source)
      .field("fetched_at", fetched_at)
      .field("device_user_email", device_user_email);
}

namespace {

fs::path feature_profile_path() { return config::get_app_data_dir() / std::string(kFeatureProfileFileName); }

// Keeps a copy of a settings file that does not read before the default takes
// over. A copy with the same content is made once, so a reader that meets the
// same broken file at every call neither piles up copies nor floods the log.
void keep_unreadable_copy(const fs::path& path, const std::string& text, std::string_view reason) {
  auto kept = files::keep_unreadable_copy(path, text, system_clock().unix_seconds());
  if (!kept) {
    spdlog::warn("FeatureProfile: {} does not read ({}); using the default profile; could not keep a copy: {}",
                 path.filename().string(), reason, kept.error().message);
  } else if (kept->already_kept) {
    spdlog::debug("FeatureProfile: {} is still unreadable; a copy is kept as {}", path.filename().string(),
                  kept->path.filename().string());
  } else {
    spdlog::warn("FeatureProfile: {} does not read ({}); using the default profile; the file was kept as {}",
                 path.filename().string(), reason, kept->path.filename().string());
  }
}

// Reads the stored state. `keep_copy` makes a copy of a file that exists but
// does not read.
FeatureProfileState read_stored_state(bool keep_copy) {
  const fs::path path = feature_profile_path();
  std::error_code ec;
  if (!fs::is_regular_file(fs::status(path, ec)) || ec) return {};
  auto text = files::read_file(path);
  if (!text) {
    if (keep_copy)
      spdlog::warn("FeatureProfile: {} cannot be read; using the default profile", path.filename().string());
    return {};
  }
  std::string reason;
  if (!unicode::is_valid_utf8(*text)) {
    reason = "not UTF-8";
  } else if (auto state = json::from_text<FeatureProfileState>(*text)) {
    return std::move(*state);
  } else {
    reason = json::redacted_message(state.error().message);
  }
  if (keep_copy) keep_unreadable_copy(path, *text, reason);
  return {};
}


bool one_of(const std::optional<std::string>& v, std::initializer_list<std::string_view> words) {
  if (!v) return false;
  for (auto w : words)
    if (*v == w) return true;
  return false;
}

std::string normalize_email(std::string_view email) { return unicode::ascii_lower(unicode::trim(email)); }

}  // namespace

FeatureProfileState load_feature_profile_state() { return read_stored_state(true); }

CoreResult<void> save_feature_profile_state(const FeatureProfileState& state) {
  const fs::path path = feature_profile_path();
  // Never overwrite a file that does not read without keeping it first.
  (void)read_stored_state(true);
  (void)files::create_private_dirs(path.parent_path());
  std::string text;
  try {
    text = json::to_pretty(state);
  } catch (const std::exception& e) {
    return core_error(CoreErrorKind::Json, e.what());
  }
  if (auto r = files::write_file_atomic(path, text); !r)
    return core_error(CoreErrorKind::Io, r.error().cause, r.error().message);
  return {};
}

namespace {

std::optional<FeatureProfile> env_profile_override() {
  auto v = env::read_normalized("PARVIX_FEATURE_PROFILE");
  if (!v || v->empty()) return std::nullopt;
  return *v == "email_filing" ? FeatureProfile::EmailFiling : FeatureProfile::Full;
}

}  // namespace

FeatureProfileState resolve_feature_profile_state() {
  FeatureProfileState state = load_feature_profile_state();
  if (auto forced = env_profile_override()) {
    state.profile = *forced;
    state.source = std::string(kSourceEnv);
  }
  return state;
}

FeatureProfile resolve_feature_profile() {
  if (auto forced = env_profile_override()) return *forced;
  return load_feature_profile_state().profile;
}

FeatureProfileState apply_pushed_policy(const FeatureProfileState& current, FeatureProfileState pushed) {
  if (pushed.locked || current.source != kSourceLocal) {
    pushed.device_user_email = current.device_user_email;
    return pushed;
  }
  if (tenant_filing_policy_wins()) {
    FeatureProfileState out = current;
    out.source = std::string(kSourceLocal);
    out.options = std::move(pushed.options);
    out.fetched_at = pushed.fetched_at;
    return out;
  }
  return current;
}

bool policy_differs(const FeatureProfileState& a, const FeatureProfileState& b) {
  return a.profile != b.profile || a.locked != b.locked || a.source != b.source || a.options != b.options ||
         a.device_user_email != b.device_user_email;
}

bool filing_allowed_for_user(const std::vector<std::string>& allowlist,
                             const std::optional<std::string>& user_email) {
  if (allowlist.empty()) return true;
  if (!user_email) return false;
  const std::string user = normalize_email(*user_email);
  if (user.empty()) return false;
  for (const auto& entry : allowlist)
    if (normalize_email(entry) == user) return true;
  return false;
}

bool knowledge_graph_allowed(const FeatureProfileState& state) {
  return knowledge_graph_allowed_with_override(env::read("PARVIX_FORCE_KNOWLEDGE_GRAPH"), state);
}

bool knowledge_graph_allowed_with_override(const std::optional<std::string>& override_value,
                                           const FeatureProfileState& state) {
  if (override_value) {
    const std::string v = unicode::ascii_lower(unicode::trim(*override_value));
    if (v == "1" || v == "true" || v == "on") return true;
    if (v == "0" || v == "false" || v == "off") return false;
  }
  if (state.profile == FeatureProfile::Full) return true;
  if (!state.options.knowledge_graph_enabled) return false;
  return filing_allowed_for_user(state.options.knowledge_graph_user_allowlist, state.device_user_email);
}

std::string normalize_salesforce_id(std::string_view id) {
  return std::string(unicode::prefix_chars(unicode::trim(id), 15));
}

bool allowlist_permits_opportunity(const std::vector<std::string>& allowed_ids, std::string_view opportunity_id) {
  if (allowed_ids.empty()) return true;
  const std::string wanted = normalize_salesforce_id(opportunity_id);
  if (wanted.empty()) return false;
  for (const auto& id : allowed_ids)
    if (normalize_salesforce_id(id) == wanted) return true;
  return false;
}

bool tenant_filing_policy_wins() {
  return !one_of(env::read_normalized("PARVIX_TENANT_FILING_POLICY_WINS"), {"0", "false", "off"});
}

bool email_filing_killed_by_env() {
  return one_of(env::read_normalized("PARVIX_EMAIL_FILING"), {"0", "false", "off"});
}

}  // namespace parvix::core
