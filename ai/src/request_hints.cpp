// Thread-scoped request hints.
#include "parvix/ai/request_hints.hpp"

namespace parvix::ai::request_hints {

namespace {
thread_local bool t_thinking_disabled = false;
thread_local bool t_prompt_cache_disabled = false;
}  // namespace

bool thinking_disabled() { return t_thinking_disabled; }
bool prompt_cache_disabled() { return t_prompt_cache_disabled; }

ThinkingDisabledScope::ThinkingDisabledScope() : previous_(t_thinking_disabled) { t_thinking_disabled = true; }
ThinkingDisabledScope::~ThinkingDisabledScope() { t_thinking_disabled = previous_; }

PromptCacheDisabledScope::PromptCacheDisabledScope() : previous_(t_prompt_cache_disabled) {
  t_prompt_cache_disabled = true;
}
PromptCacheDisabledScope::~PromptCacheDisabledScope() { t_prompt_cache_disabled = previous_; }

}  // namespace parvix::ai::request_hints
