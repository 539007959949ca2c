// Lookup and serving of the embedded front end.
#include "parvix/desktop/assets.hpp"

#include <algorithm>

#include <brotli/decode.h>

namespace parvix::desktop {

namespace {

const PackedAsset* find(std::string_view key) {
  auto table = packed_assets();
  auto it = std::lower_bound(table.begin(), table.end(), key,
                             [](const PackedAsset& a, std::string_view k) { return a.key < k; });
  if (it == table.end() || it->key != key) return nullptr;
  return &*it;
}

std::optional<std::string> expand(const PackedAsset& a) {
  std::string out(a.expanded_size, '\0');
  std::size_t size = out.size();
  if (BrotliDecoderDecompress(a.stored_size, a.data, &size, reinterpret_cast<std::uint8_t*>(out.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      size != a.expanded_size)
    return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> lookup_asset(std::string_view key) {
  const PackedAsset* a = find(key);
  if (!a) return std::nullopt;
  return expand(*a);
}

std::optional<ServedAsset> serve_asset(std::string_view path) {
  if (auto cut = path.find_first_of("?#"); cut != std::string_view::npos) path = path.substr(0, cut);
  std::string key = path.empty() || path == "/" ? std::string("/index.html") : std::string(path);
  if (key.front() != '/') key.insert(key.begin(), '/');
  const PackedAsset* a = find(key);
  if (!a) a = find(key + ".html");
  if (!a) a = find(key + (key.back() == '/' ? "index.html" : "/index.html"));
  if (!a) a = find("/index.html");
  if (!a) return std::nullopt;
  auto body = expand(*a);
  if (!body) return std::nullopt;
  return ServedAsset{std::string(a->key), std::string(a->content_type), std::move(*body)};
}

std::string content_security_policy() {
  std::string scripts = "script-src 'self'";
  for (auto h : inline_script_hashes()) {
    scripts += ' ';
    scripts += h;
  }
  return "default-src 'self'; " + scripts +
         "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; "
         "connect-src 'self'; media-src 'self' data: blob:; object-src 'none'; base-uri 'self'; "
         "form-action 'self'; frame-ancestors 'none'";
}

}  // namespace parvix::desktop
