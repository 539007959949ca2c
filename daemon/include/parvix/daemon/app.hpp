#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "parvix/daemon/cli.hpp"
#include "parvix/pipelines/types.hpp"
#include "parvix/store/validated_store.hpp"

namespace parvix::daemon {

// The daemon's entry after parsing: sets up logging and dispatches the
// subcommand; answers the process exit status.
int run(const Cli& cli);

// The subcommand's word, as typed on the command line.
std::string_view command_name(const Commands& command);

// Answers a subcommand whose machinery this build lacks: the error line on
// standard error and exit status 1.
int not_available(const Cli& cli);

// --mode: "llm" → model-based; "local_nlp", "local", "nlp" → local; case is
// ignored; any other word warns and gives local processing.
pipelines::ProcessingMode parse_processing_mode(std::string_view word);

// Text from the database or the command line as shown in human-readable
// output: control characters other than tab escaped.
std::string shown(std::string_view text);

// Opens the store (and migrates it when asked). On failure prints the
// connection line, or the migration line, and answers none: the command then
// ends with status 1 and never works on an unmigrated schema.
std::optional<store::ValidatedStore> open_store(const Cli& cli, bool migrate);

}  // namespace parvix::daemon
