// The update check against signed manifests served on loopback.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>

#include "parvix/desktop/updater.hpp"
#include "parvix/testing/fake_http_server.hpp"

namespace parvix::desktop {
namespace {

std::string b64(std::string_view data) {
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  out.resize(n);
  return out;
}

// A minisign key pair made for the test, and signature files in its format.
struct Signer {
  EVP_PKEY* key = nullptr;
  std::string key_id = "\x01\x02\x03\x04\x05\x06\x07\x08";
  Signer() {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &key);
    EVP_PKEY_CTX_free(ctx);
  }
  ~Signer() { EVP_PKEY_free(key); }

  std::string raw_sign(std::string_view msg) const {
    unsigned char sig[64];
    std::size_t len = sizeof sig;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
    EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(msg.data()), msg.size());
    EVP_MD_CTX_free(ctx);
    return std::string(reinterpret_cast<char*>(sig), len);
  }
  std::string pubkey_config() const {
    unsigned char pk[32];
    std::size_t len = sizeof pk;
    EVP_PKEY_get_raw_public_key(key, pk, &len);
    std::string file = "untrusted comment: minisign public key 0807060504030201\n" +
                       b64("Ed" + key_id + std::string(reinterpret_cast<char*>(pk), 32)) + "\n";
    return b64(file);
  }
  std::string signature_file(std::string_view data, bool prehash, std::string_view trusted = "timestamp:1") const {
    std::string message(data);
    if (prehash) {
      unsigned char d[64];
      unsigned int n = 0;
      EVP_Digest(data.data(), data.size(), d, &n, EVP_blake2b512(), nullptr);
      message.assign(reinterpret_cast<char*>(d), n);
    }
    std::string sig = raw_sign(message);
    std::string global = raw_sign(sig + std::string(trusted));
    return "untrusted comment: signature\n" + b64((prehash ? "ED" : "Ed") + key_id + sig) + "\ntrusted comment: " +
           std::string(trusted) + "\n" + b64(global) + "\n";
  }
};

TEST(Updater, VerifiesMinisignSignatures) {
  Signer s;
  std::string data = R"({"version":"0.3.112"})";
  for (bool prehash : {false, true}) EXPECT_TRUE(verify_minisign(data, s.signature_file(data, prehash), s.pubkey_config()));
  // Changed data, a changed trusted comment, another key: refused.
  EXPECT_FALSE(verify_minisign(data + " ", s.signature_file(data, false), s.pubkey_config()));
  std::string sig = s.signature_file(data, true);
  auto pos = sig.find("timestamp:1");
  sig.replace(pos, 11, "timestamp:2");
  EXPECT_FALSE(verify_minisign(data, sig, s.pubkey_config()));
  Signer other;
  EXPECT_FALSE(verify_minisign(data, other.signature_file(data, false), s.pubkey_config()));
  EXPECT_FALSE(verify_minisign(data, "garbage", s.pubkey_config()));
}

TEST(Updater, ChecksEndpointsInOrderAndReportsAvailability) {
  Signer s;
  testing::FakeHttpServer server;
  std::map<std::string, std::string> files;
  server.server().Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    auto it = files.find(req.path);
    if (it == files.end()) {
      res.status = 404;
      return;
    }
    res.set_content(it->second, "application/json");
  });
  server.start();

  AppConfig config = app_config();
  config.updater.pubkey = s.pubkey_config();
  config.updater.endpoints = {server.base_url() + "/latest-{{target}}-{{arch}}.json", server.base_url() + "/latest.json"};
  auto publish = [&](const std::string& path, const std::string& manifest, bool good = true) {
    files[path] = manifest;
    files[path + ".sig"] = good ? s.signature_file(manifest, true) : s.signature_file("other", true);
  };

  // Only the second endpoint exists: it answers after the first was asked.
  publish("/latest.json", R"({"version":"0.3.112","notes":"Fixes","pub_date":"2026-12-01T00:00:00Z"})");
  auto r = check_for_update(config);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["version"], "0.3.112");
  EXPECT_EQ((*r)["currentVersion"], "0.3.111");
  EXPECT_EQ((*r)["body"], "Fixes");
  auto reqs = server.requests();
  ASSERT_FALSE(reqs.empty());
  EXPECT_TRUE(reqs[0].path.starts_with("/latest-linux-")) << reqs[0].path;

  // The first endpoint wins when it answers; the same version is no update.
  publish("/latest-linux-" + reqs[0].path.substr(14, reqs[0].path.size() - 19) + ".json", R"({"version":"0.3.111"})");
  r = check_for_update(config);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->is_null());

  // A manifest whose signature does not verify is never believed.
  files.clear();
  publish("/latest.json", R"({"version":"9.0.0"})", false);
  r = check_for_update(config);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "The update manifest's signature does not verify");

  config.updater.endpoints.clear();
  EXPECT_EQ(check_for_update(config).error(), std::string(kNoUpdateSourceText));
}

}  // namespace
}  // namespace parvix::desktop
