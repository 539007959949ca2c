#pragma once
// Hints that hold for one piece of work on the current thread: whether the local
// model should skip thinking, and whether nothing should be marked for a
// provider-side prompt cache. Work handed to other threads does not inherit them.
#include <utility>

namespace parvix::ai::request_hints {

bool thinking_disabled();
bool prompt_cache_disabled();

// Sets one hint for the guard's lifetime and restores the earlier value after.
class ThinkingDisabledScope {
 public:
  ThinkingDisabledScope();
  ~ThinkingDisabledScope();
  ThinkingDisabledScope(const ThinkingDisabledScope&) = delete;
  ThinkingDisabledScope& operator=(const ThinkingDisabledScope&) = delete;

 private:
  bool previous_;
};

class PromptCacheDisabledScope {
 public:
  PromptCacheDisabledScope();
  ~PromptCacheDisabledScope();
  PromptCacheDisabledScope(const PromptCacheDisabledScope&) = delete;
  PromptCacheDisabledScope& operator=(const PromptCacheDisabledScope&) = delete;

 private:
  bool previous_;
};

template <class F>
decltype(auto) with_thinking_disabled(F&& work) {
  ThinkingDisabledScope scope;
  return std::forward<F>(work)();
}

template <class F>
decltype(auto) with_prompt_cache_disabled(F&& work) {
  PromptCacheDisabledScope scope;
  return std::forward<F>(work)();
}

}  // namespace parvix::ai::request_hints
