#pragma once
// The sealed record of one deal that the analyst reads: its items, the linked
// CRM record, the record text placed in the prompts and the date forms they use.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parvix::pipelines::deal_read {

// Seconds since 1970-01-01 00:00 UTC; none when the source had no time.
using Time = std::optional<std::int64_t>;

enum class ItemKind { Email, Meeting, Note };

// "E", "M", "N": the letter of the item's citation id.
std::string_view kind_letter(ItemKind kind);
// "EMAIL", "MEETING", "REP NOTE": the item's label in the record text.
std::string_view kind_label(ItemKind kind);

// One e-mail, meeting or rep note. The eight texts from `direction` to `body`
// are the item's content; `id` is its citation label once the file is sealed.
struct Item {
  std::string id;
  std::string direction;  // e-mail: "inbound", "outbound", "incoming", ...
  std::string from;
  std::string to;
  std::string cc;
  std::string subject;  // e-mail subject, meeting or note title
  std::string source;   // mail source kind, transcript provider
  std::string details;  // meeting: duration and participants line
  std::string body;
  std::string source_key;
  Time at;
  std::int64_t duration_secs = 0;
  ItemKind kind = ItemKind::Email;
};

// The CRM deal linked to the record.
struct CrmRecord {
  std::string source_system;
  std::string stage;
  std::string amount;
  std::string owner;
  std::string status;
  Time close_date;
  Time last_modified;
};

struct DealFile {
  std::string name;
  std::string customer;
  std::vector<Item> items;  // oldest first once sealed
  // The organisation's and team's prompt layers with the deal's own
  // instructions; read by the prompt builders, never rendered.
  std::string tenant_layers;
  std::optional<CrmRecord> crm;
  std::uint64_t duplicates = 0;
  std::uint64_t calendar_invites = 0;
  std::uint64_t empty = 0;
  std::uint64_t meeting_duplicates = 0;
  Time as_of;

  // The record text the analyst reads: header lines, then every item under its id.
  std::string render() const;
  // One line: "CRM: no record linked." or what the linked CRM record says.
  std::string render_crm() const;
};

namespace record {

// The UTC calendar day "YYYY-MM-DD"; "0001-01-01" for no time or one outside
// the calendar.
std::string day(Time t);
// "YYYY-MM-DD HH:MM UTC"; "date unknown" for no time or one outside the calendar.
std::string stamp(Time t);

// A time's UTC calendar fields, split by floor division so that times before
// 1970 fall on the previous day; none outside the calendar (years beyond ±32767).
struct CivilTime {
  std::int64_t year = 1970;
  unsigned month = 1;
  unsigned day = 1;
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned weekday = 4;  // 0 Sunday … 6 Saturday
};
std::optional<CivilTime> civil_time(std::int64_t t);

// Days since 1970-01-01 of a proleptic Gregorian date; none when the date does
// not exist or lies outside the calendar.
std::optional<std::int64_t> days_from_civil(std::int64_t year, unsigned month, unsigned day);

// "YYYY-MM-DD" of calendar fields; the year has at least four digits after its sign.
std::string format_day(const CivilTime& c);

}  // namespace record

}  // namespace parvix::pipelines::deal_read
