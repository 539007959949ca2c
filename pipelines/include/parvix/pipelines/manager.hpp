#pragma once
// The mail pipeline interface and the registry of the two pipelines by id.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "parvix/pipelines/pipeline_error.hpp"
#include "parvix/pipelines/types.hpp"

namespace parvix::pipelines {

// A pipeline holds no state of its own: one instance serves any number of runs,
// from any thread.
class EmailPipeline {
 public:
  virtual ~EmailPipeline() = default;
  // "rules_first" or "two_graphs".
  virtual std::string name() const = 0;
  virtual PipelineResult<RunResult> run(const PipelineCtx& ctx, const RunScope& scope, const RunOpts& opts) const = 0;
  // Whether this build can run the pipeline; one that cannot says why.
  virtual bool available() const { return true; }
  virtual std::string unavailable_reason() const { return {}; }
};

class PipelineManager {
 public:
  // Registers both pipelines.
  PipelineManager();

  // None when the id is not registered.
  std::shared_ptr<EmailPipeline> get(PipelineId id) const;
  // The registered ids, in no defined order.
  std::vector<PipelineId> list() const;
  void register_pipeline(PipelineId id, std::shared_ptr<EmailPipeline> pipeline);

 private:
  std::unordered_map<PipelineId, std::shared_ptr<EmailPipeline>> pipelines_;
};

}  // namespace parvix::pipelines
