// Attachment classification from the file name and the text snippet.
#include <algorithm>
#include <array>
#include <cstdio>
#include <unordered_set>

#include "parvix/core/regex.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/pipelines/attachments.hpp"

namespace parvix::pipelines::attachments {

namespace {

namespace uni = core::unicode;

constexpr std::string_view kInvoice = R"((?i)\b(invoice|invoice number|bill to|amount due|payment terms)\b)";
constexpr std::string_view kReceipt = R"((?i)\b(receipt|transaction|paid|thank you for your purchase)\b)";
constexpr std::string_view kCv = R"((?i)\b(curriculum vitae|resume|cv|work experience|education)\b)";
constexpr std::string_view kContract = R"((?i)\b(agreement|contract|hereby agree|terms and conditions|binding)\b)";
constexpr std::string_view kNda = R"((?i)\b(non.disclosure|confidential.agreement|NDA|confidentiality)\b)";
constexpr std::string_view kSow = R"((?i)\b(statement of work|SOW|scope of work|deliverables)\b)";
constexpr std::string_view kMsa = R"((?i)\b(master service|MSA|master agreement)\b)";
constexpr std::string_view kSigned = R"((?i)\b(signed|signature|executed|docusign|fully executed|witnessed)\b)";
constexpr std::string_view kPartyBetween = R"((?is)\bbetween\s+(.{2,120}?)\s+and\s+(.{2,120}?)(?:\n|,|\.|;))";
constexpr std::string_view kPartyLabel = R"((?im)\b(?:party\s*[ab]|buyer|seller|licensor|licensee|client|customer|vendor|contractor|company)\s*[:\-]\s*(.+)$)";
constexpr std::string_view kPartySignatory = R"((?im)^\s*(?:signed(?:\s+by)?|by)\s*[:\-]\s*(.+)$)";
constexpr std::string_view kIsoDate = R"(\b(?:19|20)\d{2}-\d{2}-\d{2}\b)";
constexpr std::string_view kMonthDate = R"(\b(?:January|February|March|April|May|June|July|August|September|October|November|December|Jan|Feb|Mar|Apr|Jun|Jul|Aug|Sep|Sept|Oct|Nov|Dec)\s+\d{1,2},\s*(?:19|20)\d{2}\b)";
constexpr std::string_view kDayMonthDate = R"(\b\d{1,2}\s+(?:January|February|March|April|May|June|July|August|September|October|November|December|Jan|Feb|Mar|Apr|Jun|Jul|Aug|Sep|Sept|Oct|Nov|Dec)\s+(?:19|20)\d{2}\b)";
constexpr std::string_view kNumericDate = R"(\b\d{1,2}[/-]\d{1,2}[/-](?:19|20)\d{2}\b)";

struct Patterns {
  core::Regex invoice = core::Regex::fixed(kInvoice);
  core::Regex receipt = core::Regex::fixed(kReceipt);
  core::Regex cv = core::Regex::fixed(kCv);
  core::Regex contract = core::Regex::fixed(kContract);
  core::Regex nda = core::Regex::fixed(kNda);
  core::Regex sow = core::Regex::fixed(kSow);
  core::Regex msa = core::Regex::fixed(kMsa);
  core::Regex signed_ = core::Regex::fixed(kSigned);
  core::Regex party_between = core::Regex::fixed(kPartyBetween);
  core::Regex party_label = core::Regex::fixed(kPartyLabel);
  core::Regex party_signatory = core::Regex::fixed(kPartySignatory);
  std::array<core::Regex, 4> dates{core::Regex::fixed(kIsoDate), core::Regex::fixed(kMonthDate),
                                   core::Regex::fixed(kDayMonthDate), core::Regex::fixed(kNumericDate)};
};

const Patterns& patterns() {
  static const Patterns p;
  return p;
}

constexpr std::size_t kMaxParties = 8;
constexpr std::size_t kMaxDates = 12;

void extract_parties(std::string_view candidate, std::vector<std::string>& parties,
                     std::unordered_set<std::string>& seen) {
  if (parties.size() >= kMaxParties) return;
  std::string_view s = uni::trim(candidate);
  constexpr std::string_view kTrimmed = "\"'()[]";
  while (!s.empty() && kTrimmed.find(s.front()) != std::string_view::npos) s.remove_prefix(1);
  while (!s.empty() && kTrimmed.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
  std::string name;
  for (auto word : uni::split_white_space(s)) {
    if (!name.empty()) name += ' ';
    name += word;
  }
  if (name.size() < 2 || name.size() > 100) return;
  const std::string lower = uni::ascii_lower(name);
  if (lower == "date" || lower == "agreement" || lower == "signature" || lower == "effective date" ||
      lower == "terms and conditions")
    return;
  if (!seen.insert(lower).second) return;
  parties.push_back(std::move(name));
}

// Month number from an English month name, full or three-letter, any case.
std::optional<unsigned> month_number(std::string_view word) {
  static constexpr std::array<std::string_view, 12> kNames = {"january", "february", "march",     "april",
                                                              "may",     "june",     "july",      "august",
                                                              "september", "october", "november", "december"};
  const std::string lower = uni::ascii_lower(word);
  for (unsigned i = 0; i < kNames.size(); ++i)
    if (lower == kNames[i] || lower == kNames[i].substr(0, 3)) return i + 1;
  return std::nullopt;
}

bool valid_date(int y, unsigned m, unsigned d) {
  static constexpr std::array<unsigned, 12> kDays = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1 || d > kDays[m - 1]) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return !(m == 2 && d == 29 && !leap);
}

// A small scanner over one date text.
struct Scan {
  std::string_view s;
  std::size_t i = 0;
  bool number(std::size_t min_digits, std::size_t max_digits, int& out) {
    std::size_t n = 0;
    out = 0;
    while (i < s.size() && n < max_digits && s[i] >= '0' && s[i] <= '9') out = out * 10 + (s[i++] - '0'), ++n;
    return n >= min_digits;
  }
  bool literal(char c) { return i < s.size() && s[i] == c ? (++i, true) : false; }
  void spaces() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  }
  bool month(unsigned& out) {
    const std::size_t start = i;
    while (i < s.size() && ((s[i] >= 'a' && s[i] <= 'z') || (s[i] >= 'A' && s[i] <= 'Z'))) ++i;
    auto m = month_number(s.substr(start, i - start));
    if (!m) return false;
    out = *m;
    return true;
  }
  bool done() const { return i == s.size(); }
};

// The formats "%Y-%m-%d", "%B %d, %Y", "%b %d, %Y", "%d %B %Y", "%d %b %Y",
// "%m/%d/%Y", "%m-%d-%Y", tried in this order.
std::optional<std::string> parse_date(std::string_view text) {
  auto make = [](int y, unsigned m, unsigned d) -> std::optional<std::string> {
    if (!valid_date(y, m, d)) return std::nullopt;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", y, m, d);
    return std::string(buf);
  };
  int y = 0, m = 0, d = 0;
  unsigned mon = 0;
  if (Scan sc{text}; sc.number(1, 4, y) && sc.literal('-') && sc.number(1, 2, m) && sc.literal('-') &&
                     sc.number(1, 2, d) && sc.done())
    if (auto r = make(y, static_cast<unsigned>(m), static_cast<unsigned>(d))) return r;
  if (Scan sc{text}; sc.month(mon) && (sc.spaces(), true) && sc.number(1, 2, d) && sc.literal(',') &&
                     (sc.spaces(), true) && sc.number(1, 4, y) && sc.done())
    if (auto r = make(y, mon, static_cast<unsigned>(d))) return r;
  if (Scan sc{text}; sc.number(1, 2, d) && (sc.spaces(), true) && sc.month(mon) && (sc.spaces(), true) &&
                     sc.number(1, 4, y) && sc.done())
    if (auto r = make(y, mon, static_cast<unsigned>(d))) return r;
  for (char sep : {'/', '-'})
    if (Scan sc{text}; sc.number(1, 2, m) && sc.literal(sep) && sc.number(1, 2, d) && sc.literal(sep) &&
                       sc.number(1, 4, y) && sc.done())
      if (auto r = make(y, static_cast<unsigned>(m), static_cast<unsigned>(d))) return r;
  return std::nullopt;
}

void extract_dates(std::string_view match, std::vector<std::string>& dates) {
  if (dates.size() >= kMaxDates) return;
  const std::string_view trimmed = uni::trim(match);
  if (trimmed.empty()) return;
  auto date = parse_date(trimmed);
  if (!date) return;
  if (std::find(dates.begin(), dates.end(), *date) == dates.end()) dates.push_back(std::move(*date));
}

}  // namespace

std::string_view doc_kind_name(DocKind kind) {
  switch (kind) {
    case DocKind::Invoice: return "invoice";
    case DocKind::Receipt: return "receipt";
    case DocKind::Agreement: return "agreement";
    case DocKind::Contract: return "contract";
    case DocKind::SignedDocument: return "signed_document";
    case DocKind::TaxDocument: return "tax_document";
    case DocKind::PurchaseOrder: return "purchase_order";
    case DocKind::Cv: return "cv";
    case DocKind::Other: break;
  }
  return "other";
}

PipelineResult<AttachmentSignals> classify_attachment(const AttachmentMeta& meta) {
  const auto& p = patterns();
  const std::string name = uni::ascii_lower(meta.filename);
  const std::string text = name + " " + meta.snippet_first_100_lines.value_or("");
  AttachmentSignals out;
  auto has = [&](std::string_view needle) { return name.find(needle) != std::string::npos; };
  if (has("invoice")) out.doc_kind = DocKind::Invoice;
  else if (has("receipt")) out.doc_kind = DocKind::Receipt;
  else if (has("cv") || has("resume")) out.doc_kind = DocKind::Cv;
  else if (p.invoice.is_match(text)) out.doc_kind = DocKind::Invoice;
  else if (p.receipt.is_match(text)) out.doc_kind = DocKind::Receipt;
  else if (p.cv.is_match(text)) out.doc_kind = DocKind::Cv;
  else if (p.contract.is_match(text)) {
    out.doc_kind = DocKind::Contract;
    if (p.nda.is_match(text)) out.doc_subtype = "NDA";
    else if (p.sow.is_match(text)) out.doc_subtype = "SOW";
    else if (p.msa.is_match(text)) out.doc_subtype = "MSA";
  } else {
    out.doc_kind = DocKind::Other;
  }
  if (p.signed_.is_match(text)) out.is_signed = true;
  out.confidence = 0.7;
  if (out.is_signed) out.confidence += 0.1;

  std::unordered_set<std::string> seen;
  for (const auto& m : p.party_between.find_all(text)) {
    extract_parties(m.group(1), out.extracted_parties, seen);
    extract_parties(m.group(2), out.extracted_parties, seen);
  }
  for (const auto& m : p.party_label.find_all(text)) extract_parties(m.group(1), out.extracted_parties, seen);
  for (const auto& m : p.party_signatory.find_all(text)) extract_parties(m.group(1), out.extracted_parties, seen);
  for (const auto& re : p.dates)
    for (const auto& m : re.find_all(text)) extract_dates(m.text(), out.extracted_dates);
  return out;
}

}  // namespace parvix::pipelines::attachments
