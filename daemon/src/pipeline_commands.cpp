// sync, run, start, list-pipelines, run-pipeline and the evaluation commands.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "parvix/core/ai_config.hpp"
#include "parvix/core/unicode.hpp"
#include "parvix/daemon/ai_settings.hpp"
#include "parvix/daemon/app.hpp"
#include "parvix/daemon/daemon_config.hpp"
#include "parvix/daemon/commands.hpp"
#include "parvix/pipelines/manager.hpp"
#include "parvix/store/repo_settings.hpp"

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
  spdlog::info("RunPipeline command: pipeline: {}, days: {}, batch_size: {}, dry_run: {}, allow_llm: {}",
               shown(c.pipeline), c.days, c.batch_size, c.dry_run, c.allow_llm);
  auto store = open_store(cli, true);
  if (!store) return 1;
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
  fmt::print("Pipeline: Starting '{}' pipeline...\n", pipeline->name());
  fmt::print("  Max Emails: {}\n", c.batch_size);
  fmt::print("  Dry Run: {}\n", c.dry_run);
  fmt::print("  Allow LLM: {}\n", c.allow_llm);

  const std::uint32_t batch = c.batch_size > 0 ? static_cast<std::uint32_t>(c.batch_size) : 0;
  pipelines::PipelineCtx ctx{std::nullopt, store->clone()};
  pipelines::RunScope scope{pipelines::RunScope::LastN{batch, pipelines::Folder::Inbox}};
  pipelines::RunOpts opts;
  opts.model_id = DaemonConfig::load().default_model_id;
  opts.provider_kind = ai::LocalProviderKind::Ollama;
  opts.max_llm_calls = 100;
  opts.max_emails = batch;
  opts.dry_run = c.dry_run;
  opts.allow_llm = c.allow_llm;
  opts.process_graph_b = true;
  opts.process_actionable_prompts = true;
  opts.p1_mode = pipelines::P1Mode::Full;
  opts.p2_mode = pipelines::P2Mode::GraphAThenB;

  auto settings = store::get_settings(*store);
  auto api_key = settings ? settings->api_key : std::nullopt;
  const bool key_present = api_key && !api_key->empty();
  apply_ai_settings(opts, map_local_ai_settings(core::config::load_ai_config(), key_present), api_key);

  if (c.allow_llm && core::unicode::trim(opts.model_id).empty()) {
    fmt::print("Pipeline error: No AI model configured. Set model_name in ai_config.json or disable --allow-llm.\n");
    return 0;
  }
  auto result = pipeline->run(ctx, scope, opts);
  if (!result) {
    fmt::print("Pipeline error: {}\n", result.error().text());
    return 0;
  }
  fmt::print("Pipeline: Run complete\n");
  fmt::print("  Run ID: {}\n", result->run_id);
  fmt::print("  Mode: {}\n", result->mode);
  fmt::print("  Emails processed: {}\n", result->counts.emails_processed);
  fmt::print("  DB writes: {}\n", result->counts.db_writes);
  fmt::print("  LLM calls: {}\n", result->counts.llm_calls);
  fmt::print("  Cache hits: {}\n", result->counts.cache_hits);
  if (!result->warnings.empty()) {
    fmt::print("  Warnings:\n");
    for (const auto& w : result->warnings) fmt::print("    - {}\n", w);
  }
  if (!result->errors.empty()) {
    fmt::print("  Errors:\n");
    for (const auto& e : result->errors) fmt::print("    - {}\n", e);
  }
  return 0;
}

int run_command(const Cli& cli, const commands::SimulatePrompt&) { return not_available(cli); }
int run_command(const Cli& cli, const commands::TestProactive&) { return not_available(cli); }
int run_command(const Cli& cli, const commands::ClassifyStage&) { return not_available(cli); }
int run_command(const Cli& cli, const commands::EvalDigest&) { return not_available(cli); }
int run_command(const Cli& cli, const commands::EvalObligations&) { return not_available(cli); }

}  // namespace parvix::daemon
