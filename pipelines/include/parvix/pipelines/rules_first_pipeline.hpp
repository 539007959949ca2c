#pragma once
// The rules-first mail pipeline: recent mail classified by the signal engine,
// and by a language model only where the rules are unsure and the run's budget
// of model calls lasts. It writes nothing to the database and reports what it
// classified in its run result.
#include <cstdint>
#include <mutex>
#include <string_view>

#include "parvix/core/clock.hpp"
#include "parvix/pipelines/manager.hpp"
#include "parvix/pipelines/signal_engine.hpp"

namespace parvix::pipelines {

// The model's free-text answer read as signals (urgency, sentiment, confidence 0.8).
EmailSignals parse_llm_response(std::string_view answer);

// The permission to ask the model, and the call, for one run.
class LlmGateway {
 public:
  bool should_invoke(const RunOpts& opts, const SignalResult& signals, bool t1, bool t2, bool t3, bool t4) const;
  // Counts one attempt, successful or not.
  void count_call();
  std::uint64_t calls() const;
  // Asks the run's model back end; retries as the run's options allow.
  PipelineResult<EmailSignals> classify(const content::EmailContent& content, const RunOpts& opts,
                                        core::Sleeper& sleeper);

 private:
  mutable std::mutex mu_;
  std::uint64_t calls_ = 0;
};

class P1RulesFirstPipeline final : public EmailPipeline {
 public:
  explicit P1RulesFirstPipeline(core::Sleeper& sleeper = core::real_sleeper()) : sleeper_(&sleeper) {}
  std::string name() const override { return "rules_first"; }
  PipelineResult<RunResult> run(const PipelineCtx& ctx, const RunScope& scope, const RunOpts& opts) const override;

 private:
  core::Sleeper* sleeper_;
};

}  // namespace parvix::pipelines
