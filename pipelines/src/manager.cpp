// The registry of the mail pipelines.
#include "parvix/pipelines/manager.hpp"

#include "parvix/pipelines/rules_first_pipeline.hpp"

namespace parvix::pipelines {

namespace {

// Stands in for a pipeline whose stages this build does not have yet: it is
// listed under its name, and a run is refused with the reason.
class UnavailablePipeline final : public EmailPipeline {
 public:
  explicit UnavailablePipeline(PipelineId id) : id_(id) {}
  std::string name() const override { return std::string(pipeline_id_word(id_)); }
  PipelineResult<RunResult> run(const PipelineCtx&, const RunScope&, const RunOpts&) const override {
    return std::unexpected(PipelineError::config(unavailable_reason()));
  }
  bool available() const override { return false; }
  std::string unavailable_reason() const override {
    return "the " + name() + " pipeline is not available in this build";
  }

 private:
  PipelineId id_;
};

}  // namespace

PipelineManager::PipelineManager() {
  for (auto id : {PipelineId::P1RulesFirst, PipelineId::P2TwoGraphs})
    pipelines_[id] = std::make_shared<UnavailablePipeline>(id);
  pipelines_[PipelineId::P1RulesFirst] = std::make_shared<P1RulesFirstPipeline>();
}

std::shared_ptr<EmailPipeline> PipelineManager::get(PipelineId id) const {
  auto it = pipelines_.find(id);
  return it == pipelines_.end() ? nullptr : it->second;
}

std::vector<PipelineId> PipelineManager::list() const {
  std::vector<PipelineId> out;
  for (const auto& [id, p] : pipelines_) out.push_back(id);
  return out;
}

void PipelineManager::register_pipeline(PipelineId id, std::shared_ptr<EmailPipeline> pipeline) {
  pipelines_[id] = std::move(pipeline);
}

}  // namespace parvix::pipelines
