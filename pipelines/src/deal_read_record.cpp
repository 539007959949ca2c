// The deal record's text, its CRM line and its date forms.
#include "parvix/pipelines/deal_read_record.hpp"

#include <fmt/format.h>

#include "parvix/core/unicode.hpp"

namespace parvix::pipelines::deal_read {

namespace {

constexpr std::int64_t kSecsPerDay = 86400;
constexpr std::int64_t kMaxYear = 32767;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// The field as stored, or "-" when it is blank.
std::string_view or_dash(std::string_view field) {
  return core::unicode::trim(field).empty() ? std::string_view("-") : field;
}

// The stage between double quotes, control characters, quotes and backslashes escaped.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case 0x07: out += "\\a"; break;
      case 0x08: out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case 0x0B: out += "\\v"; break;
      case 0x0C: out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20 || c == 0x7F) out += fmt::format("\\x{:02x}", c);
        else out += ch;
    }
  }
  out += '"';
  return out;
}

void render_item(std::string& out, const Item& item) {
  const std::string when = record::stamp(item.at);
  switch (item.kind) {
    case ItemKind::Email:
      out += fmt::format("[{}] EMAIL {} | {} | From: {}", item.id, when, or_dash(item.direction), or_dash(item.from));
      if (!item.to.empty()) out += fmt::format(" | To: {}", item.to);
      if (!item.cc.empty()) out += fmt::format(" | Cc: {}", item.cc);
      out += fmt::format("\nSubject: {}\n", item.subject);
      break;
    case ItemKind::Meeting:
      out += fmt::format("[{}] MEETING {} | {}", item.id, when, or_dash(item.source));
      if (!item.details.empty()) out += fmt::format(" | {}", item.details);
      if (!item.subject.empty()) out += fmt::format("\nTitle: {}", item.subject);
      out += "\nTranscript:\n";
      break;
    case ItemKind::Note:
      out += fmt::format("[{}] REP NOTE {} | written by the rep, not independently confirmed\n", item.id, when);
      break;
  }
  out += item.body;
  out += '\n';
}

}  // namespace

std::string_view kind_letter(ItemKind kind) {
  switch (kind) {
    case ItemKind::Email: return "E";
    case ItemKind::Meeting: return "M";
    case ItemKind::Note: return "N";
  }
  return "E";
}

std::string_view kind_label(ItemKind kind) {
  switch (kind) {
    case ItemKind::Email: return "EMAIL";
    case ItemKind::Meeting: return "MEETING";
    case ItemKind::Note: return "REP NOTE";
  }
  return "EMAIL";
}

std::string DealFile::render() const {
  std::string out = fmt::format("DEAL: {}\n", name);
  if (!customer.empty()) out += fmt::format("CUSTOMER: {}\n", customer);
  out += "\nITEMS, oldest first. Cite an item by the id in square brackets.\n";
  for (const auto& item : items) {
    out += '\n';
    render_item(out, item);
  }
  return out;
}

std::string DealFile::render_crm() const {
  if (!crm) return "CRM: no record linked.";
  std::vector<std::string> parts;
  parts.push_back("stage " + quoted(crm->stage));
  if (!crm->amount.empty()) parts.push_back("amount " + crm->amount);
  if (crm->close_date) parts.push_back("close date " + record::day(crm->close_date));
  if (!crm->owner.empty()) parts.push_back("owner " + crm->owner);
  if (!crm->status.empty()) parts.push_back("status " + crm->status);
  if (crm->last_modified) parts.push_back("record last modified " + record::day(crm->last_modified));
  return fmt::format("CRM ({}) says: {}.", crm->source_system, fmt::join(parts, ", "));
}

namespace record {

std::optional<std::int64_t> days_from_civil(std::int64_t year, unsigned month, unsigned day) {
  if (year < -kMaxYear || year > kMaxYear || month < 1 || month > 12 || day < 1) return std::nullopt;
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const unsigned last = month == 2 && leap ? 29 : kDays[month - 1];
  if (day > last) return std::nullopt;
  // Days from civil, counting years from March so that the leap day ends the year.
  const std::int64_t y = month <= 2 ? year - 1 : year;
  const std::int64_t era = floor_div(y, 400);
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = month > 2 ? month - 3 : month + 9;
  const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::optional<CivilTime> civil_time(std::int64_t t) {
  const std::int64_t days = floor_div(t, kSecsPerDay);
  const std::int64_t secs = t - days * kSecsPerDay;
  // Civil from days.
  const std::int64_t z = days + 719468;
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  if (y < -kMaxYear || y > kMaxYear) return std::nullopt;

  CivilTime c;
  c.year = y;
  c.month = static_cast<unsigned>(m);
  c.day = static_cast<unsigned>(d);
  c.hour = static_cast<unsigned>(secs / 3600);
  c.minute = static_cast<unsigned>(secs % 3600 / 60);
  // 1970-01-01 was a Thursday.
  c.weekday = static_cast<unsigned>(floor_div(days + 4, 7) * -7 + days + 4);
  return c;
}

std::string format_day(const CivilTime& c) {
  const std::string year =
      c.year < 0 ? fmt::format("-{:04}", -c.year) : fmt::format("{:04}", c.year);
  return fmt::format("{}-{:02}-{:02}", year, c.month, c.day);
}

std::string day(Time t) {
  if (!t) return "0001-01-01";
  auto c = civil_time(*t);
  return c ? format_day(*c) : "0001-01-01";
}

std::string stamp(Time t) {
  if (!t) return "date unknown";
  auto c = civil_time(*t);
  if (!c) return "date unknown";
  return fmt::format("{} {:02}:{:02} UTC", format_day(*c), c->hour, c->minute);
}

}  // namespace record

}  // namespace parvix::pipelines::deal_read
