// The application configuration of parvix-ui.
#include "parvix/desktop/app_config.hpp"

#include <charconv>
#include <cstdlib>

#include <fmt/format.h>

#ifndef PARVIX_UPDATE_ENDPOINTS
#define PARVIX_UPDATE_ENDPOINTS ""
#endif
#ifndef PARVIX_UPDATE_PUBKEY
#define PARVIX_UPDATE_PUBKEY ""
#endif

namespace parvix::desktop {

namespace {

bool parse_number(std::string_view s, unsigned& out) {
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

bool valid_identifiers(std::string_view s) {
  if (s.empty()) return false;
  std::size_t start = 0;
  while (true) {
    auto dot = s.find('.', start);
    auto part = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty()) return false;
    for (char c : part)
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

std::vector<std::string> split_endpoints(std::string_view list) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= list.size()) {
    auto semi = list.find(';', start);
    auto item = list.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
    if (!item.empty()) out.emplace_back(item);
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  return out;
}

AppConfig build_config() {
  AppConfig c;
  c.product_name = "Jorv Parvix";
  c.version = "0.3.111";
  c.identifier = "com.parvix.parvix-ui";
  c.package_name = "parvix-ui";
  WindowConfig main;
  main.label = "main";
  main.url = "index.html";
  main.title = "Jorv Parvix";
  main.width = 1200;
  main.height = 800;
  main.center = true;
  main.maximized = true;
  c.windows.push_back(main);
  WindowConfig tag;
  tag.label = "tag-prompt";
  tag.url = "index.html#/tag-prompt";
  tag.title = "Tag Prompt";
  tag.width = 380;
  tag.height = 320;
  tag.resizable = false;
  tag.visible = false;
  tag.decorations = false;
  tag.transparent = true;
  tag.always_on_top = true;
  tag.skip_taskbar = true;
  c.windows.push_back(tag);
  c.deep_link_schemes = {"parvix"};
  c.dev_url = "http://127.0.0.1:1420/";
  c.updater.endpoints = split_endpoints(PARVIX_UPDATE_ENDPOINTS);
  c.updater.pubkey = PARVIX_UPDATE_PUBKEY;
  // A version that does not parse stops the start-up.
  if (!parse_semver(c.version)) {
    fmt::print(stderr, "parvix-ui: the configured version {} is not a semantic version\n", c.version);
    std::abort();
  }
  return c;
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    if (!valid_identifiers(text.substr(plus + 1))) return std::nullopt;
    text = text.substr(0, plus);
  }
  SemVer v;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(text.substr(dash + 1));
    if (!valid_identifiers(v.pre)) return std::nullopt;
    text = text.substr(0, dash);
  }
  auto d1 = text.find('.');
  if (d1 == std::string_view::npos) return std::nullopt;
  auto d2 = text.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return std::nullopt;
  if (!parse_number(text.substr(0, d1), v.major) || !parse_number(text.substr(d1 + 1, d2 - d1 - 1), v.minor) ||
      !parse_number(text.substr(d2 + 1), v.patch))
    return std::nullopt;
  return v;
}

int compare_semver(const SemVer& a, const SemVer& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  if (a.pre == b.pre) return 0;
  if (a.pre.empty()) return 1;  // a release ranks above its pre-releases
  if (b.pre.empty()) return -1;
  // Dot-separated identifiers: numbers compare as numbers and rank below words.
  auto split = [](std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
      auto dot = s.find('.', start);
      out.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
      if (dot == std::string_view::npos) return out;
      start = dot + 1;
    }
  };
  auto numeric = [](std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos; };
  auto pa = split(a.pre), pb = split(b.pre);
  for (std::size_t i = 0; i < pa.size() && i < pb.size(); ++i) {
    if (pa[i] == pb[i]) continue;
    bool na = numeric(pa[i]), nb = numeric(pb[i]);
    if (na && nb) {
      if (pa[i].size() != pb[i].size()) return pa[i].size() < pb[i].size() ? -1 : 1;
      return pa[i] < pb[i] ? -1 : 1;
    }
    if (na != nb) return na ? -1 : 1;
    return pa[i] < pb[i] ? -1 : 1;
  }
  return pa.size() < pb.size() ? -1 : 1;
}

const WindowConfig* AppConfig::window(std::string_view label) const {
  for (const auto& w : windows)
    if (w.label == label) return &w;
  return nullptr;
}

const AppConfig& app_config() {
  static const AppConfig config = build_config();
  return config;
}

}  // namespace parvix::desktop
