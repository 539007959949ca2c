#pragma once
// The raw mail record every mail source hands on (with its recipients and
// attachment descriptors), the sync position of a source, and the writing of a
// mail's recipients into the store.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parvix/core/json.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::pipelines {

enum class MailSourceKind { Graph, LocalOutlook, Gmail, Salesforce };
enum class MailDirection { Incoming, Outgoing };

struct Recipient {
  std::optional<std::string> name;
  std::string email;  // lower case as the mail sources store it

  static constexpr std::string_view json_name = "Recipient";
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const Recipient&) const = default;
};

struct AttachmentRaw {
  std::string source_attachment_id;
  std::string filename;
  std::optional<std::string> mime_type;
  std::optional<std::int64_t> size_bytes;

  static constexpr std::string_view json_name = "AttachmentRaw";
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const AttachmentRaw&) const = default;
};

// One fetched message in the one shape gating, storage and indexing read. Its
// JSON form is stored data (held-back mail) and must stay readable.
struct EmailRaw {
  MailSourceKind source_kind = MailSourceKind::Gmail;
  std::optional<std::string> source;
  std::string source_message_id;
  std::optional<std::string> thread_id;
  std::optional<std::string> internet_message_id;
  MailDirection direction = MailDirection::Incoming;
  std::optional<std::int64_t> received_at;
  std::optional<std::int64_t> sent_at;
  std::optional<std::string> subject;
  std::optional<std::string> body_text;
  std::optional<std::string> body_html;
  std::optional<Recipient> from;
  std::vector<Recipient> to;
  std::vector<Recipient> cc;
  std::vector<Recipient> bcc;
  bool has_attachments = false;
  bool is_read = false;
  bool is_calendar_invite = false;
  std::vector<AttachmentRaw> attachments;

  static constexpr std::string_view json_name = "EmailRaw";
  void read_json(core::json::ObjectReader& r);
  void write_json(core::json::ObjectWriter& w) const;
  bool operator==(const EmailRaw&) const = default;
};

// Where a mail source stands; passed in as the cursor and returned as the new position.
struct SyncState {
  std::optional<std::int64_t> last_sync_at;
  std::optional<std::string> delta_link;
  std::optional<std::string> next_link;  // Gmail: the page token of the next page
  std::optional<std::string> last_message_id;
  std::optional<bool> full_resync;  // the Graph adapter's; Gmail leaves it absent

  bool operator==(const SyncState&) const = default;
};

// Cuts at "," and ";", trims, keeps the non-empty pieces that hold "@", in order.
std::vector<std::string> split_addresses(std::string_view text);

// Replace the mail's `email_recipients` rows: to, then cc, then bcc. Never
// fails: a store failure logs a warning and the mail keeps its old rows.
void persist_email_recipients_from_raw(const store::ValidatedStore& store, std::int64_t email_id, const EmailRaw& raw);
void persist_email_recipients_from_strings(const store::ValidatedStore& store, std::int64_t email_id,
                                           const std::optional<std::string>& to, const std::optional<std::string>& cc);

}  // namespace parvix::pipelines

namespace parvix::core::json {

template <>
struct EnumTable<parvix::pipelines::MailSourceKind> {
  using K = parvix::pipelines::MailSourceKind;
  static constexpr std::string_view name = "MailSourceKind";
  static constexpr std::array<EnumEntry<K>, 4> entries{{
      {K::Graph, "graph", "Graph"},
      {K::LocalOutlook, "local_outlook", "LocalOutlook"},
      {K::Gmail, "gmail", "Gmail"},
      {K::Salesforce, "salesforce", "Salesforce"},
  }};
};

template <>
struct EnumTable<parvix::pipelines::MailDirection> {
  using K = parvix::pipelines::MailDirection;
  static constexpr std::string_view name = "MailDirection";
  static constexpr std::array<EnumEntry<K>, 2> entries{{
      {K::Incoming, "incoming", "Incoming"},
      {K::Outgoing, "outgoing", "Outgoing"},
  }};
};

}  // namespace parvix::core::json
