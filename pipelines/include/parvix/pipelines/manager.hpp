#pragma once
// The registry of the mail pipelines.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "parvix/pipelines/types.hpp"

namespace parvix::pipelines {

class EmailPipeline {
 public:
  virtual ~EmailPipeline() = default;
  virtual std::string name() const = 0;
  // Whether this build can run the pipeline; a pipeline that cannot says why.
  virtual bool available() const = 0;
  virtual std::string unavailable_reason() const = 0;
};

class PipelineManager {
 public:
  // Registers both pipelines.
  PipelineManager();

  std::shared_ptr<EmailPipeline> get(PipelineId id) const;
  std::vector<PipelineId> list() const;
  void register_pipeline(PipelineId id, std::shared_ptr<EmailPipeline> pipeline);

 private:
  std::map<PipelineId, std::shared_ptr<EmailPipeline>> pipelines_;
};

}  // namespace parvix::pipelines
