#pragma once
// The per-user application data folder and the silent reader of its JSON files.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "parvix/core/json.hpp"

namespace parvix::core::config {

// Origin of the maker's cloud service when cloud_sync_config.json names none.
inline constexpr std::string_view kDefaultCloudBaseUrl = "https://cloud.parvix.app";

// $HOME/Library/Application Support/parvix; "." stands in for HOME when it is
// unset or not valid UTF-8. Never created here.
std::filesystem::path get_app_data_dir();

// The Microsoft mail token set: stored under the secret "oauth_tokens" (and in
// the legacy file oauth_tokens.json of older releases).
struct StoredTokens {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::int64_t> expires_at;
  std::optional<std::string> email;

  static constexpr std::string_view json_name = "StoredTokens";
  void read_json(json::ObjectReader& r);
  void write_json(json::ObjectWriter& w) const;
};

// True for a bare file name that stays inside the folder it is joined to.
bool is_bare_file_name(std::string_view name);

// Reads one file of the application data folder as a JSON document; none when
// the file is missing, unreadable, not UTF-8 or not one well-formed document.
std::optional<json::Document> load_json_document(std::string_view file_name);

// Reads one JSON file of the application data folder into T; none on any
// trouble (missing, unreadable, malformed, wrong shape, a repeated key). A name
// with a path separator or ".." is refused the same way.
template <class T>
std::optional<T> load_json_config(std::string_view file_name) {
  auto doc = load_json_document(file_name);
  if (!doc) return std::nullopt;
  auto value = json::read_document<T>(*doc);
  if (!value) return std::nullopt;
  return std::move(*value);
}

// The cloud service base URL: cloud_sync_config.json's string `cloud_url`
// exactly as stored, else the built-in default.
std::string load_cloud_base_url();

}  // namespace parvix::core::config
