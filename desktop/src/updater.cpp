// Update check: the first endpoint that answers with a manifest whose minisign
// signature verifies against the configured key tells whether a newer version
// exists.
#include "parvix/desktop/updater.hpp"

#include <sys/utsname.h>

#include <array>
#include <cstring>
#include <optional>

#include <openssl/evp.h>

#include "parvix/core/base64.hpp"
#include "parvix/core/http_client.hpp"

namespace parvix::desktop {

namespace {

constexpr std::size_t kMaxManifestBytes = 1 << 20;

std::optional<std::string> base64_decode(std::string_view in) {
  return core::base64::decode(in, core::base64::Alphabet::Standard, core::base64::Padding::Required);
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(std::move(line));
    start = end + 1;
  }
  return out;
}

bool ed25519_verify(const std::string& public_key, const std::string& signature, std::string_view message) {
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                              reinterpret_cast<const unsigned char*>(public_key.data()), 32);
  if (!key) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                             reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return ok;
}

std::optional<std::string> blake2b512(std::string_view data) {
  unsigned char out[64];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out, &len, EVP_blake2b512(), nullptr) != 1 || len != 64)
    return std::nullopt;
  return std::string(reinterpret_cast<char*>(out), len);
}

CommandResult<std::string> fetch(const core::http::HttpClient& client, const std::string& url) {
  auto r = client.send(core::http::Request(core::http::Method::Get, url));
  if (!r) return command_error(fmt::format("Could not fetch {}: {}", url, r.error().message));
  if (r->status != 200) return command_error(fmt::format("Could not fetch {}: HTTP status {}", url, r->status));
  return std::move(r->body);
}

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
    s.replace(pos, from.size(), to);
  return s;
}

std::string machine_arch() {
  struct utsname u{};
  if (uname(&u) != 0) return "x86_64";
  return u.machine;
}

}  // namespace

CommandResult<void> verify_minisign(std::string_view data, std::string_view signature_file,
                                    std::string_view pubkey_base64) {
  static constexpr std::string_view kBad = "The update manifest's signature does not verify";
  auto key_file = base64_decode(pubkey_base64);
  if (!key_file) return command_error("The update public key is not valid Base64");
  auto key_lines = lines_of(*key_file);
  if (key_lines.size() < 2) return command_error("The update public key is malformed");
  auto key = base64_decode(key_lines[1]);
  if (!key || key->size() != 42 || key->substr(0, 2) != "Ed") return command_error("The update public key is malformed");

  auto sig_lines = lines_of(signature_file);
  if (sig_lines.size() < 4 || !sig_lines[2].starts_with("trusted comment: ")) return command_error(std::string(kBad));
  auto sig = base64_decode(sig_lines[1]);
  auto global = base64_decode(sig_lines[3]);
  if (!sig || sig->size() != 74 || !global || global->size() != 64) return command_error(std::string(kBad));
  std::string alg = sig->substr(0, 2);
  if (sig->substr(2, 8) != key->substr(2, 8)) return command_error("The update manifest is signed with another key");
  std::string public_key = key->substr(10, 32);
  std::string signature = sig->substr(10, 64);
  bool ok = false;
  if (alg == "Ed") {
    ok = ed25519_verify(public_key, signature, data);
  } else if (alg == "ED") {
    auto digest = blake2b512(data);
    ok = digest && ed25519_verify(public_key, signature, *digest);
  }
  // The trusted comment is signed together with the signature.
  std::string trusted = sig_lines[2].substr(std::strlen("trusted comment: "));
  if (ok) ok = ed25519_verify(public_key, *global, signature + trusted);
  if (!ok) return command_error(std::string(kBad));
  return {};
}

CommandResult<core::json::Value> check_for_update(const AppConfig& config) {
  if (config.updater.endpoints.empty() || config.updater.pubkey.empty())
    return command_error(std::string(kNoUpdateSourceText));
  auto current = parse_semver(config.version);
  auto options = core::http::ClientOptions::with_timeouts(std::chrono::seconds(10), std::chrono::seconds(30));
  options.max_body_bytes = kMaxManifestBytes;
  options.follow_redirects = true;
  auto client = core::http::HttpClient::create(options);
  if (!client) return command_error(fmt::format("The update check could not start: {}", (client.error().message)));
  std::string last_error = std::string(kNoUpdateSourceText);
  for (const auto& endpoint : config.updater.endpoints) {
    std::string url = replace_all(replace_all(endpoint, "{{target}}", "linux"), "{{arch}}", machine_arch());
    auto manifest = fetch(**client, url);
    if (!manifest) {
      last_error = manifest.error();
      continue;
    }
    auto signature = fetch(**client, url + ".sig");
    if (!signature) {
      last_error = signature.error();
      continue;
    }
    if (auto v = verify_minisign(*manifest, *signature, config.updater.pubkey); !v) {
      last_error = v.error();
      continue;
    }
    auto doc = core::json::parse(*manifest);
    if (!doc || !doc->root.is_object() || !doc->root.contains("version") || !doc->root["version"].is_string()) {
      last_error = "The update manifest is malformed";
      continue;
    }
    std::string version = doc->root["version"].get<std::string>();
    auto offered = parse_semver(version.starts_with("v") ? std::string_view(version).substr(1) : version);
    if (!offered || !current) {
      last_error = fmt::format("The update manifest names an invalid version {}", version);
      continue;
    }
    if (compare_semver(*offered, *current) <= 0) return core::json::Value();
    auto text = [&](const char* key) {
      auto it = doc->root.find(key);
      return it != doc->root.end() && it->is_string() ? core::json::Value(*it) : core::json::Value();
    };
    return core::json::Value{{"version", version},
                             {"currentVersion", config.version},
                             {"date", text("pub_date")},
                             {"body", text("notes")}};
  }
  return command_error(last_error);
}

}  // namespace parvix::desktop
