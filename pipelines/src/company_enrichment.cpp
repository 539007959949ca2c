// Company legal names from their web sites.
#include "parvix/pipelines/company_enrichment.hpp"

#include <fmt/format.h>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <spdlog/spdlog.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <functional>

#include "parvix/core/json.hpp"
#include "parvix/core/regex.hpp"
#include "parvix/core/unicode.hpp"

namespace parvix::pipelines {

namespace {

namespace uni = core::unicode;

constexpr std::int64_t kWeek = 604800;
constexpr std::int64_t kMonth = 2592000;
constexpr double kHighConfidence = 0.8;
constexpr std::array<std::string_view, 5> kFallbackPaths{"/about", "/about-us", "/company", "/who-we-are",
                                                         "/about-company"};

const core::Regex& copyright_pattern() {
  static const core::Regex re = core::Regex::fixed(
      "(?i)(?:copyright|©)(?:[\\s,]+(?:copyright|©))?[\\s:|,-]*(?:(?:20\\d{2})\\s*(?:[-–]\\s*20\\d{2})?)?[\\s:|,-]+"
      "([^|.]{2,50})");
  return re;
}

const core::Regex& legal_suffix_pattern() {
  static const core::Regex re =
      core::Regex::fixed("(.+?)\\s*(?:,\\s*)?(Inc\\.?|LLC|Ltd\\.?|Corp\\.?|Corporation|Company|Co\\.?)$");
  return re;
}

const core::Regex& http_error_title_pattern() {
  static const core::Regex re = core::Regex::fixed(
      "(?i)^\\s*\\d{3}\\s+(?:forbidden|not found|bad gateway|service unavailable|gateway timeout|internal server "
      "error)\\b");
  return re;
}

std::string collapse(std::string_view text) {
  std::string out;
  for (auto word : uni::split_white_space(text)) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

// ---- the parsed page

struct XmlDocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};

std::string node_name(xmlNode* node) { return uni::ascii_lower(reinterpret_cast<const char*>(node->name)); }

std::optional<std::string> attribute(xmlNode* node, const char* name) {
  xmlChar* v = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (!v) return std::nullopt;
  std::string out(reinterpret_cast<const char*>(v));
  xmlFree(v);
  return out;
}

// Elements in document order; deep trees are walked without recursion.
void each_element(xmlNode* root, const std::function<void(xmlNode*)>& fn) {
  std::vector<xmlNode*> stack;
  for (xmlNode* n = root; n; n = n->next) stack.push_back(n);
  std::reverse(stack.begin(), stack.end());
  while (!stack.empty()) {
    xmlNode* n = stack.back();
    stack.pop_back();
    if (n->type == XML_ELEMENT_NODE) fn(n);
    std::vector<xmlNode*> kids;
    for (xmlNode* c = n->children; c; c = c->next) kids.push_back(c);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  }
}

// The element's descendant text nodes joined with single spaces.
std::string element_text(xmlNode* element) {
  std::vector<std::string> parts;
  std::vector<xmlNode*> stack;
  for (xmlNode* c = element->children; c; c = c->next) stack.push_back(c);
  std::reverse(stack.begin(), stack.end());
  while (!stack.empty()) {
    xmlNode* n = stack.back();
    stack.pop_back();
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
      parts.emplace_back(n->content ? reinterpret_cast<const char*>(n->content) : "");
      continue;
    }
    std::vector<xmlNode*> kids;
    for (xmlNode* c = n->children; c; c = c->next) kids.push_back(c);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
  }
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += ' ';
    out += parts[i];
  }
  return out;
}

bool has_class(xmlNode* node, std::string_view cls) {
  auto value = attribute(node, "class");
  if (!value) return false;
  for (auto token : uni::split_white_space(*value))
    if (token == cls) return true;
  return false;
}

bool has_id(xmlNode* node, std::string_view id) {
  auto value = attribute(node, "id");
  return value && *value == id;
}

bool mentions_copyright(std::string_view text) {
  return text.find("©") != std::string_view::npos || uni::to_lower(text).find("copyright") != std::string::npos;
}

// Group 1 of a copyright match, trimmed, without trailing "." and "All Rights Reserved".
std::string copyright_name(std::string_view group) {
  std::string name(uni::trim(group));
  while (!name.empty() && name.back() == '.') name.pop_back();
  for (std::size_t at; (at = name.find("All Rights Reserved")) != std::string::npos;) name.erase(at, 19);
  return std::string(uni::trim(name));
}

bool is_strip_char(char c) {
  return c == '"' || c == '\'' || c == ',' || c == '-' || c == '.' || c == ':' || c == ';' || c == '|';
}

std::string clean_name(std::string_view raw) {
  std::string name = collapse(raw);
  std::string_view v = name;
  while (!v.empty() && is_strip_char(v.front())) v.remove_prefix(1);
  while (!v.empty() && is_strip_char(v.back())) v.remove_suffix(1);
  return std::string(uni::trim(v));
}

bool has_alphabetic(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = uni::decode_next(text, pos);
    if (u_isUAlphabetic(static_cast<UChar32>(c))) return true;
  }
  return false;
}

void gather_jsonld(xmlNode* root, std::vector<ExtractedLegalName>& out) {
  each_element(root, [&](xmlNode* n) {
    if (node_name(n) != "script" || attribute(n, "type") != std::optional<std::string>("application/ld+json")) return;
    xmlChar* raw = xmlNodeGetContent(n);
    std::string content = raw ? reinterpret_cast<const char*>(raw) : "";
    if (raw) xmlFree(raw);
    auto doc = nlohmann::json::parse(content, nullptr, false);
    if (doc.is_discarded()) return;
    std::vector<const nlohmann::json*> items;
    if (doc.is_array()) {
      for (const auto& item : doc) items.push_back(&item);
    } else {
      items.push_back(&doc);
    }
    for (const auto* item : items) {
      if (!item->is_object()) continue;
      auto type = item->find("@type");
      if (type == item->end() || !type->is_string()) continue;
      auto t = type->get<std::string>();
      if (t != "Organization" && t != "Corporation" && t != "LocalBusiness") continue;
      if (auto legal = item->find("legalName"); legal != item->end() && legal->is_string())
        out.push_back({std::string(uni::trim(legal->get<std::string>())), "jsonld_legal_name", "JSON-LD legalName", 0.95});
      if (auto name = item->find("name"); name != item->end() && name->is_string())
        out.push_back({std::string(uni::trim(name->get<std::string>())), "jsonld_name", "JSON-LD name", 0.8});
    }
  });
}

void gather_footer(xmlNode* root, std::vector<ExtractedLegalName>& out) {
  const std::array<std::function<bool(xmlNode*)>, 5> selectors{
      [](xmlNode* n) { return node_name(n) == "footer"; },
      [](xmlNode* n) { return has_class(n, "footer"); },
      [](xmlNode* n) { return has_id(n, "footer"); },
      [](xmlNode* n) { return has_class(n, "copyright"); },
      [](xmlNode* n) { return has_id(n, "copyright"); },
  };
  for (const auto& matches : selectors) {
    each_element(root, [&](xmlNode* n) {
      if (!matches(n)) return;
      std::string text = element_text(n);
      if (!mentions_copyright(text)) return;
      std::string collapsed = collapse(text);
      auto m = copyright_pattern().find(collapsed);
      if (!m) return;
      std::string name = copyright_name(m->group(1));
      if (name.size() < 3) return;
      if (legal_suffix_pattern().is_match(name))
        out.push_back({name, "footer_copyright_suffix", collapsed, 0.9});
      else
        out.push_back({name, "footer_copyright", collapsed, 0.7});
    });
  }
}

void gather_og(xmlNode* root, std::vector<ExtractedLegalName>& out) {
  bool seen = false;
  each_element(root, [&](xmlNode* n) {
    if (seen || node_name(n) != "meta" || attribute(n, "property") != std::optional<std::string>("og:site_name")) return;
    seen = true;
    auto content = attribute(n, "content");
    if (!content || content->empty()) return;
    out.push_back({std::string(uni::trim(*content)), "meta_og", fmt::format("og:site_name=\"{}\"", *content), 0.6});
  });
}

void gather_body(xmlNode* root, std::vector<ExtractedLegalName>& out) {
  each_element(root, [&](xmlNode* n) {
    if (node_name(n) != "body") return;
    std::string text = element_text(n);
    if (!mentions_copyright(text)) return;
    for (const auto& m : copyright_pattern().find_all(text)) {
      std::string name = copyright_name(m.group(1));
      if (name.size() >= 3 && name.size() <= 99 && legal_suffix_pattern().is_match(name))
        out.push_back({name, "body_copyright_suffix", "Body Copyright Match", 0.85});
    }
  });
}

PipelineError database_error(const store::StoreError& e) {
  return e.db ? PipelineError::database(*e.db) : PipelineError::from_store(e);
}

xmlNode* first_element(xmlNode* root, std::string_view name) {
  xmlNode* found = nullptr;
  each_element(root, [&](xmlNode* n) {
    if (!found && node_name(n) == name) found = n;
  });
  return found;
}

}  // namespace

CompanyWebsiteEnrichmentStage::CompanyWebsiteEnrichmentStage(std::shared_ptr<const website::SafeWebClient> client)
    : client_(std::move(client)) {}

CompanyWebsiteEnrichmentStage::CompanyWebsiteEnrichmentStage()
    : client_(std::make_shared<website::SafeWebClient>(website::system_resolver(), website::curl_transport())) {}

bool CompanyWebsiteEnrichmentStage::should_enrich(const std::optional<std::string>& legal_name,
                                                  std::optional<std::int64_t> last_enriched_at,
                                                  const std::optional<std::string>& enrich_status, double confidence,
                                                  std::int64_t now) {
  if (!enrich_status) return true;
  if (*enrich_status == "skipped") return false;
  if (!last_enriched_at) return true;
  // A last attempt in the future counts as recent.
  const std::int64_t since = std::max<std::int64_t>(0, now - *last_enriched_at);
  const std::int64_t days = since / 86400;
  if (*enrich_status == "success") {
    if (since >= kMonth) return true;
    if (legal_name && confidence >= kHighConfidence) {
      spdlog::debug("Skipping enrichment: high-confidence result exists days_since={} confidence={}", days, confidence);
      return false;
    }
    if (since >= kWeek) return true;
    spdlog::debug("Skipping enrichment: recently attempted days_since={} confidence={}", days, confidence);
    return false;
  }
  if (*enrich_status == "failed" && since < kWeek) {
    spdlog::debug("Skipping enrichment: failed recently, will retry later days_since={}", days);
    return false;
  }
  return true;
}

bool CompanyWebsiteEnrichmentStage::is_noise_candidate_name(std::string_view text) {
  static constexpr std::array<std::string_view, 13> kExact{
      "home",         "error",         "welcome",        "homepage",           "forbidden",
      "not found",    "please wait",   "please wait...", "access denied",      "just a moment",
      "just a moment...", "attention required", "attention required!"};
  static constexpr std::array<std::string_view, 11> kContains{
      "attention required", "just a moment",       "access denied",     "request blocked",
      "security check",     "verify you are human", "human verification", "captcha",
      "enable javascript",  "enable cookies",      "checking your browser"};
  const std::string t = collapse(uni::to_lower(text));
  if (t.empty()) return true;
  if (std::find(kExact.begin(), kExact.end(), t) != kExact.end()) return true;
  if (http_error_title_pattern().is_match(t)) return true;
  return std::any_of(kContains.begin(), kContains.end(),
                     [&](std::string_view s) { return t.find(s) != std::string::npos; });
}

std::optional<ExtractedLegalName> CompanyWebsiteEnrichmentStage::extract_from_html(std::string_view html,
                                                                                    std::string_view domain) {
  std::unique_ptr<xmlDoc, XmlDocFree> doc(
      htmlReadMemory(html.data(), static_cast<int>(std::min<std::size_t>(html.size(), INT32_MAX)), nullptr, "UTF-8",
                     HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET));
  xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  xmlNode* title = root ? first_element(root, "title") : nullptr;
  xmlNode* h1 = root ? first_element(root, "h1") : nullptr;
  if (is_noise_candidate_name(title ? element_text(title) : std::string()) ||
      is_noise_candidate_name(h1 ? element_text(h1) : std::string())) {
    spdlog::debug("Skipping extraction: page appears to be blocked/challenge/error domain={}", domain);
    return std::nullopt;
  }

  std::vector<ExtractedLegalName> candidates;
  gather_jsonld(root, candidates);
  gather_footer(root, candidates);
  gather_og(root, candidates);
  bool strong = std::any_of(candidates.begin(), candidates.end(),
                            [](const ExtractedLegalName& c) { return c.confidence >= kHighConfidence; });
  if (!strong) gather_body(root, candidates);

  std::vector<ExtractedLegalName> kept;
  for (auto& c : candidates) {
    if (c.confidence < 0.6) continue;
    c.name = clean_name(c.name);
    if (c.name.size() <= 1 || c.name.size() > 80 || !has_alphabetic(c.name) || is_noise_candidate_name(c.name))
      continue;
    kept.push_back(std::move(c));
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const ExtractedLegalName& a, const ExtractedLegalName& b) { return a.confidence > b.confidence; });
  if (kept.empty()) return std::nullopt;
  return kept.front();
}

WebsiteFetchResult CompanyWebsiteEnrichmentStage::fetch_and_extract(std::string_view domain) const {
  // A host that may not be fetched at all ends the attempt before any connection.
  if (auto why = website::refuse_host_name(domain))
    return fmt::format("Refused to fetch website for {}: {}", domain, *why);
  if (auto vetted = client_->vet_host(domain); !vetted && vetted.error().starts_with("refused"))
    return fmt::format("Refused to fetch website for {}: {}", domain, vetted.error());

  const std::string https_url = fmt::format("https://{}/", domain);
  spdlog::info("Fetching company website: {}", https_url);
  auto https = client_->get(https_url);
  std::optional<website::Page> used;
  if (https && https->success()) {
    used = std::move(*https);
  } else {
    auto http = client_->get(fmt::format("http://{}/", domain));
    if (http && http->success()) {
      used = std::move(*http);
    } else if (!https && !http) {
      return fmt::format("Failed fetching {} over HTTPS ({}) and HTTP ({})", domain, https.error(), http.error());
    } else if (!https) {
      return fmt::format("Non-success website status for {} after https error ({}): http={}", domain, https.error(),
                         website::status_text(http->status));
    } else if (!http) {
      return fmt::format("Failed HTTP fallback for {} after https={} ({})", domain,
                         website::status_text(https->status), http.error());
    } else {
      return fmt::format("Non-success website status for {}: https={} http={}", domain,
                         website::status_text(https->status), website::status_text(http->status));
    }
  }

  const std::string website_url = used->url;
  auto body = website::decode_body(*used);
  if (!body) return body.error();
  if (auto name = extract_from_html(*body, domain)) return WebsiteFetchSuccess{website_url, std::move(name)};

  std::string base = website_url;
  while (base.ends_with('/')) base.pop_back();
  for (auto path : kFallbackPaths) {
    auto page = client_->get(base + std::string(path));
    if (!page || !page->success()) continue;
    auto text = website::decode_body(*page);
    if (!text) continue;
    if (auto name = extract_from_html(*text, domain)) {
      name->source = "about";
      return WebsiteFetchSuccess{website_url, std::move(name)};
    }
  }
  return WebsiteFetchSuccess{website_url, std::nullopt};
}

PipelineResult<void> CompanyWebsiteEnrichmentStage::persist_enrichment(const store::ValidatedStore& store,
                                                                       std::int64_t company_id,
                                                                       const std::string& website_url,
                                                                       const std::optional<ExtractedLegalName>& name,
                                                                       const std::optional<std::string>& failure) {
  auto conn = store.acquire();
  if (!conn) return std::unexpected(PipelineError::from_store(conn.error()));
  const std::int64_t now = store.clock().unix_seconds();
  std::optional<std::string> legal = name ? std::optional<std::string>(name->name) : std::nullopt;
  std::optional<std::string> source = name ? std::optional<std::string>(name->source) : std::nullopt;
  const double confidence = name ? name->confidence : 0.0;
  auto updated = (*conn)->execute(
      "UPDATE companies SET website_url = ?1, legal_name = COALESCE(?2, legal_name), "
      "legal_name_source = COALESCE(?3, legal_name_source), "
      "legal_name_confidence = CASE WHEN ?4 > COALESCE(legal_name_confidence, 0) THEN ?4 ELSE legal_name_confidence END, "
      "last_enriched_at = ?5, enrich_status = ?6, enrich_error = ?7, updated_at = ?5 WHERE id = ?8",
      website_url, legal, source, confidence, now, failure ? "failed" : "success", failure, company_id);
  if (!updated) return std::unexpected(database_error(updated.error()));
  if (name) {
    auto attributed = (*conn)->execute(
        "INSERT INTO entity_attributions (entity_type, entity_id, field_name, source, confidence, evidence_text, "
        "message_id, created_at) VALUES ('company', ?, 'legal_name', ?, ?, ?, NULL, ?)",
        company_id, name->source, name->confidence, name->evidence, now);
    if (!attributed) return std::unexpected(database_error(attributed.error()));
  }
  return {};
}

void CompanyWebsiteEnrichmentStage::maybe_enrich_company(const store::ValidatedStore& store, std::int64_t company_id,
                                                         std::string_view domain) const {
  std::optional<std::string> legal_name, status, website_url;
  std::optional<std::int64_t> last_enriched_at;
  std::optional<double> confidence;
  {
    auto conn = store.acquire();
    if (!conn) {
      spdlog::warn("Company enrichment lookup failed error={} company_id={}", conn.error().text(), company_id);
      return;
    }
    auto st = (*conn)->prepare(
        "SELECT legal_name, legal_name_confidence, last_enriched_at, enrich_status, website_url FROM companies "
        "WHERE id = ?",
        company_id);
    auto more = st ? st->step() : store::StoreResult<bool>(std::unexpected(st.error()));
    if (!more) {
      spdlog::warn("Company enrichment lookup failed error={} company_id={}", more.error().text(), company_id);
      return;
    }
    if (!*more) return;
    auto row = st->row();
    // A value that is null or of another type counts as absent.
    auto text = [&](const char* col) {
      auto v = row.get<std::optional<std::string>>(col);
      return v ? *v : std::nullopt;
    };
    legal_name = text("legal_name");
    status = text("enrich_status");
    website_url = text("website_url");
    if (auto v = row.get<std::optional<std::int64_t>>("last_enriched_at")) last_enriched_at = *v;
    if (auto v = row.get<std::optional<double>>("legal_name_confidence")) confidence = *v;
  }
  if (!should_enrich(legal_name, last_enriched_at, status, confidence.value_or(0.0), store.clock().unix_seconds()))
    return;

  auto outcome = fetch_and_extract(domain);
  PipelineResult<void> persisted;
  if (auto* ok = std::get_if<WebsiteFetchSuccess>(&outcome)) {
    persisted = persist_enrichment(store, company_id, ok->website_url, ok->name, std::nullopt);
  } else {
    persisted = persist_enrichment(store, company_id, website_url.value_or(fmt::format("https://{}/", domain)),
                                   std::nullopt, std::get<std::string>(outcome));
  }
  if (!persisted)
    spdlog::warn("Company enrichment persist failed error={} company_id={}", persisted.error().text(), company_id);
}

}  // namespace parvix::pipelines
