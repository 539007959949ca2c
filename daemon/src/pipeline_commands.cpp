// sync, run, start, list-pipelines, run-pipeline and the evaluation commands.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "parvix/daemon/app.hpp"
#include "parvix/daemon/commands.hpp"
#include "parvix/pipelines/manager.hpp"

namespace parvix::daemon {

int run_command(const Cli& cli, const commands::Sync& c) {
  auto mode = parse_processing_mode(c.mode);
  spdlog::info("Sync command: {} days, mode: {}", c.days, pipelines::processing_mode_debug(mode));
  return not_available(cli);
}

int run_command(const Cli& cli, const commands::Run& c) {
  auto mode = parse_processing_mode(c.mode);
  auto debug = pipelines::processing_mode_debug(mode);
  spdlog::info("Run command: {} days, batch size: {}, mode: {}", c.days, c.batch_size, debug);
  if (!open_store(cli, true)) return 1;
  fmt::print("Pipeline: Starting single run...\n");
  fmt::print("  Mode: {}\n", debug);
  fmt::print("  Days: {}\n", c.days);
  fmt::print("  Batch Size: {}\n", c.batch_size);
  fmt::print("Pipeline: Run complete (stub - full implementation pending)\n");
  return 0;
}

int run_command(const Cli& cli, const commands::Start& c) {
  auto mode = parse_processing_mode(c.mode);
  spdlog::info("Start command: poll interval: {}s, mode: {}, run_once: {}", c.poll_interval,
               pipelines::processing_mode_debug(mode), c.run_once);
  return not_available(cli);
}

int run_command(const Cli&, const commands::ListPipelines&) {
  pipelines::PipelineManager manager;
  fmt::print("Available Pipelines:\n");
  for (auto id : manager.list()) fmt::print("  - {}\n", pipelines::pipeline_id_word(id));
  return 0;
}

int run_command(const Cli& cli, const commands::RunPipeline& c) {
  spdlog::info("Run pipeline command: pipeline: {}, days: {}, batch size: {}, dry run: {}, allow llm: {}", shown(c.pipeline),
               c.days, c.batch_size, c.dry_run, c.allow_llm);
  if (!open_store(cli, true)) return 1;
  pipelines::PipelineManager manager;
  auto id = pipelines::pipeline_id_from_str(c.pipeline);
  if (!id) {
    fmt::print("Error: {}\n", shown(id.error()));
    fmt::print("Available pipelines: p1_rules_first, p2_two_graphs\n");
    return 1;
  }
  auto pipeline = manager.get(*id);
  if (!pipeline) {
    fmt::print("Error: Pipeline '{}' not found\n", pipelines::pipeline_id_word(*id));
    return 1;
  }
  if (!pipeline->available()) {
    fmt::print(stderr, "Error: {}\n", pipeline->unavailable_reason());
    return 1;
  }
  return not_available(cli);
}

int run_command(const Cli& cli, const commands::SimulatePrompt&) { return not_available(cli); }
int run_command(const Cli& cli, const commands::TestProactive&) { return not_available(cli); }
int run_command(const Cli& cli, const commands::ClassifyStage&) { return not_available(cli); }
int run_command(const Cli& cli, const commands::EvalDigest&) { return not_available(cli); }
int run_command(const Cli& cli, const commands::EvalObligations&) { return not_available(cli); }

}  // namespace parvix::daemon
