#pragma once
// One function per subcommand; each answers the process exit status.
#include "parvix/daemon/cli.hpp"

namespace parvix::daemon {

int run_command(const Cli& cli, const commands::Status&);
int run_command(const Cli& cli, const commands::IsOnboarded&);
int run_command(const Cli& cli, const commands::Sync&);
int run_command(const Cli& cli, const commands::Run&);
int run_command(const Cli& cli, const commands::Start&);
int run_command(const Cli& cli, const commands::ListCompanies&);
int run_command(const Cli& cli, const commands::ListProjects&);
int run_command(const Cli& cli, const commands::Stats&);
int run_command(const Cli& cli, const commands::ListPipelines&);
int run_command(const Cli& cli, const commands::RunPipeline&);
int run_command(const Cli& cli, const commands::SubmitFeedback&);
int run_command(const Cli& cli, const commands::ListFeedback&);
int run_command(const Cli& cli, const commands::DebugDumpSchema&);
int run_command(const Cli& cli, const commands::BootstrapGraphA&);
int run_command(const Cli& cli, const commands::SimulatePrompt&);
int run_command(const Cli& cli, const commands::TestProactive&);
int run_command(const Cli& cli, const commands::ClassifyStage&);
int run_command(const Cli& cli, const commands::EvalDigest&);
int run_command(const Cli& cli, const commands::EvalObligations&);

}  // namespace parvix::daemon
