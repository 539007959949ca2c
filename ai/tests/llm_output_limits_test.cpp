// Output-token limits per model: derivation, the ceiling, remembered limits and
// the limit a request carries.
#include <gtest/gtest.h>

#include "parvix/ai/llm_output_limits.hpp"

namespace parvix::ai::llm {
namespace {

TEST(LlmOutputLimits, SupportedLimitFromTheModelId) {
  struct Case {
    const char* id;
    std::uint32_t limit;
  };
  for (const auto& c : {Case{"llama-3.1-8b-32k", 32000}, Case{"gpt-4-32k", 32000}, Case{"some-model-200k", 128000},
                        Case{"x-99999999999k-8k", 8000}, Case{"claude-3-5-sonnet", 8192}, Case{"gpt-4o", 16384},
                        Case{"o3-mini", 16384}, Case{"gemini-pro", 8192}, Case{"mistral", 4096}})
    EXPECT_EQ(supported_output_limit(c.id), c.limit) << c.id;
}

TEST(LlmOutputLimits, RequestedLimitIsClampedOrDropped) {
  EXPECT_EQ(resolve_max_tokens("claude-limits-test", 100000), 8192u);
  EXPECT_EQ(resolve_max_tokens("claude-limits-test", 512), 512u);
  EXPECT_EQ(resolve_max_tokens("claude-limits-test", 0), std::nullopt);
  EXPECT_EQ(resolve_max_tokens("claude-limits-test", std::nullopt), 8192u);
}

TEST(LlmOutputLimits, RecordedLimitWinsAndIsSharedByTheNormalisedId) {
  cache_model_max_tokens("  Recorded-GPT-Model ", 2048);
  EXPECT_EQ(resolve_max_tokens("recorded-gpt-model", std::nullopt), 2048u);
  EXPECT_EQ(resolve_max_tokens("RECORDED-gpt-model", 4000), 2048u);
}

TEST(LlmOutputLimits, RecordingCapsAtTheCeilingAndIgnoresZero) {
  cache_model_max_tokens("huge-limit-model", 500000);
  EXPECT_EQ(supported_output_limit("huge-limit-model"), kOutputTokenCeiling);
  cache_model_max_tokens("zero-limit-model", 0);
  EXPECT_EQ(supported_output_limit("zero-limit-model"), 4096u);
  cache_model_max_tokens("zero-limit-model", 0);  // does not replace the derived value
  EXPECT_EQ(supported_output_limit("zero-limit-model"), 4096u);
}

}  // namespace
}  // namespace parvix::ai::llm
