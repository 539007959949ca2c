#pragma once
// Mail content records handed to and read from the store: an artifact (a full
// text under an external id) and the canonical mail as the pipelines read it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace parvix::core {

// One artifact as handed to the store; each field fills the `artifacts` column
// of the same name.
struct Artifact {
  std::string source;
  std::string artifact_type;
  std::optional<std::string> external_id;
  std::optional<std::string> subject;
  std::optional<std::string> content;
  std::optional<std::string> from_field;
  std::optional<std::string> to_field;
  std::optional<std::string> cc_field;
  std::optional<std::vector<std::uint8_t>> raw_data;
  std::int64_t date = 0;
  std::int64_t created_at = 0;

  bool operator==(const Artifact&) const = default;
};

// One stored mail as the pipelines read it. `body_preview` holds the full text
// of the mail's e-mail artifact when one is stored.
struct CanonicalEmail {
  std::int64_t id = 0;
  std::string source_kind;
  std::string source_message_id;
  std::optional<std::string> thread_id;
  std::optional<std::string> subject;
  std::optional<std::string> body_preview;
  std::optional<std::string> from_email;
  std::string direction;
  std::optional<std::int64_t> received_at;
  std::int64_t created_at = 0;
  std::optional<std::string> source;

  bool operator==(const CanonicalEmail&) const = default;
};

}  // namespace parvix::core
