#include "parvix/core/app_data.hpp"

#include "parvix/core/env.hpp"
#include "parvix/core/files.hpp"
#include "parvix/core/unicode.hpp"

namespace parvix::core::config {

namespace fs = std::filesystem;

fs::path get_app_data_dir() {
  auto home = env::read("HOME");
  fs::path base = home ? fs::path(*home) : fs::path(".");
  return base / "Library" / "Application Support" / "parvix";
}

void StoredTokens::read_json(json::ObjectReader& r) {
  r.required("access_token", access_token)
      .optional("refresh_token", refresh_token)
      .optional("expires_at", expires_at)
      .optional("email", email);
}

void StoredTokens::write_json(json::ObjectWriter& w) const {
  w.field("access_token", access_token)
      .field("refresh_token", refresh_token)
      .field("expires_at", expires_at)
      .field("email", email);
}

bool is_bare_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) return false;
  if (name.find('\0') != std::string_view::npos) return false;
  return name.find("..") == std::string_view::npos;
}

std::optional<json::Document> load_json_document(std::string_view file_name) {
  if (!is_bare_file_name(file_name)) return std::nullopt;
  fs::path path = get_app_data_dir() / std::string(file_name);
  std::error_code ec;
  if (!fs::exists(fs::status(path, ec)) || ec) return std::nullopt;
  auto text = files::read_file(path);
  if (!text || !unicode::is_valid_utf8(*text)) return std::nullopt;
  auto doc = json::parse(*text);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

std::string load_cloud_base_url() {
  if (auto v = load_json_config<json::Value>("cloud_sync_config.json"); v && v->is_object()) {
    if (auto it = v->find("cloud_url"); it != v->end() && it->is_string()) return it->get<std::string>();
  }
  return std::string(kDefaultCloudBaseUrl);
}

}  // namespace parvix::core::config
