// Chat retrieval settings, environment switches, token budgets and shared helpers.
#include "parvix/pipelines/chat_retrieval_switches.hpp"

#include <atomic>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>

#include "parvix/core/env.hpp"
#include "parvix/core/unicode.hpp"

namespace parvix::pipelines::chat::retrieval {

namespace {

struct SettingsSlot {
  std::shared_mutex mu;
  std::optional<core::ChatRetrievalConfig> value;
};

SettingsSlot& chat_retrieval_settings() {
  static SettingsSlot slot;
  return slot;
}

std::optional<core::ChatRetrievalConfig> current_settings() {
  auto& slot = chat_retrieval_settings();
  std::shared_lock lock(slot.mu);
  return slot.value;
}

std::atomic<bool> g_deep_context_derived_default{false};

// The trimmed value of a switch; none when unset, unreadable or blank.
std::optional<std::string> switch_value(std::string_view name) {
  auto raw = core::env::read(name);
  if (!raw) return std::nullopt;
  auto trimmed = core::unicode::trim(*raw);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// On by default: only exactly "0" turns it off.
bool default_on_switch(std::string_view name) {
  auto v = switch_value(name);
  return !v || *v != "0";
}

std::uint64_t token_budget(std::string_view name, std::uint64_t minimum, std::uint64_t fallback) {
  return core::env::read_int<std::uint64_t>(name, minimum, std::numeric_limits<std::uint64_t>::max())
      .value_or(fallback);
}

}  // namespace

void apply_chat_retrieval_settings(std::optional<core::ChatRetrievalConfig> settings) {
  auto& slot = chat_retrieval_settings();
  std::unique_lock lock(slot.mu);
  slot.value = std::move(settings);
}

void set_deep_context_derived_default(bool on) { g_deep_context_derived_default.store(on); }
bool deep_context_derived_default() { return g_deep_context_derived_default.load(); }

bool deep_context_enabled() {
  if (auto v = switch_value("PARVIX_CHAT_DEEP_CONTEXT")) return *v == "1";
  if (auto s = current_settings(); s && s->deep_context) return *s->deep_context;
  return deep_context_derived_default();
}

bool agentic_search_enabled() {
  if (!deep_context_enabled()) return false;
  if (auto v = switch_value("PARVIX_CHAT_AGENTIC_SEARCH")) return *v != "0";
  if (auto s = current_settings(); s && s->agentic_search) return *s->agentic_search;
  return true;
}

bool all_projects_doc_vectors_enabled() { return default_on_switch("PARVIX_CHAT_ALL_PROJECTS_DOC_VECTORS"); }
bool all_projects_email_quota_enabled() { return default_on_switch("PARVIX_CHAT_ALL_PROJECTS_EMAIL_QUOTA"); }
bool recency_doc_fallback_enabled() { return default_on_switch("PARVIX_CHAT_RECENCY_DOC_FALLBACK"); }

bool strict_entity_scope_enabled() {
  auto raw = core::env::read("PARVIX_CHAT_STRICT_ENTITY_SCOPE");
  return !raw || core::unicode::trim(*raw) != "0";
}

std::uint64_t full_corpus_token_budget() { return token_budget("PARVIX_CHAT_FULL_CORPUS_TOKENS", 10000, 120000); }

std::uint64_t estimate_chunk_tokens(const types::ChatChunk& chunk) { return chunk.text.size() / 4 + 64; }

std::size_t deep_context_select_count(const std::vector<types::ChatChunk>& chunks, std::size_t limit) {
  const std::uint64_t budget = token_budget("PARVIX_CHAT_CONTEXT_TOKENS", 1000, 60000);
  std::uint64_t used = 0;
  std::size_t count = 0;
  for (const auto& chunk : chunks) {
    const std::uint64_t cost = estimate_chunk_tokens(chunk);
    if (count >= limit && used + cost > budget) break;
    used += cost;
    ++count;
  }
  return count;
}

std::string repeat_placeholders(std::size_t n) {
  std::string out;
  if (n == 0) return out;
  out.reserve(2 * n - 1);
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ',';
    out += '?';
  }
  return out;
}

std::size_t count_token_matches(std::string_view text, const std::set<std::string>& tokens) {
  if (tokens.empty()) return 0;
  const std::string lower = core::unicode::to_lower(text);
  std::size_t hits = 0;
  for (const auto& token : tokens)
    if (lower.find(token) != std::string::npos) ++hits;
  return hits;
}

std::vector<std::string> dedupe_ids(const std::vector<std::string>& ids) {
  std::unordered_set<std::string> seen;
  std::vector<std::string> out;
  for (const auto& id : ids)
    if (seen.insert(id).second) out.push_back(id);
  return out;
}

}  // namespace parvix::pipelines::chat::retrieval
