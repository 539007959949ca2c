// Texts and helpers of command dispatch shared by every generated glue.
#include "parvix/desktop/command.hpp"

#include "parvix/desktop/runtime.hpp"

namespace parvix::desktop {

void ReplyHandle::reject_text(std::string_view text) {
  reject(json::dump_compact(json::Ordered(std::string(text))));
}

bool CommandDescriptor::takes_arguments() const {
  if (!built) return pending_takes_arguments;
  for (const auto& p : params)
    if (p.kind == ParamKind::Argument) return true;
  return false;
}

std::string camel_case_key(std::string_view snake) {
  std::string out;
  out.reserve(snake.size());
  bool upper_next = false;
  for (char c : snake) {
    if (c == '_' && !out.empty()) {
      upper_next = true;
      continue;
    }
    if (upper_next && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    upper_next = false;
    out.push_back(c);
  }
  return out;
}

std::string missing_key_text(std::string_view name, std::string_view key) {
  return fmt::format("invalid args `{1}` for command `{0}`: command {0} missing required key {1}", name, key);
}

std::string bytes_payload_text(std::string_view name, std::string_view key) {
  return fmt::format(
      "invalid args `{1}` for command `{0}`: command {0} expected a value for key {1} but the IPC call used a bytes "
      "payload",
      name, key);
}

std::string invalid_arg_text(std::string_view name, std::string_view key, std::string_view reader_message) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, name, reader_message);
}

std::string unmanaged_state_text(std::string_view name, std::string_view param) {
  return fmt::format("state not managed for field `{}` on command `{}`: no state of its type was registered at start-up",
                     param, name);
}

std::string not_available_text(std::string_view name) {
  return fmt::format("Command {} is not available in this build", name);
}

void schedule(const CommandDescriptor& d, CommandInvocation&& inv,
              void (*run)(const CommandDescriptor&, CommandInvocation&)) {
  if (d.kind == ExecutionKind::Sync || inv.app == nullptr) {
    run(d, inv);
    return;
  }
  // The task owns the invocation; nothing cancels it, and an answer for a
  // window that went away goes nowhere.
  auto owned = std::make_shared<CommandInvocation>(std::move(inv));
  owned->app->runtime().post([&d, run, owned] { run(d, *owned); });
}

namespace {

void answer_not_available(const CommandDescriptor& d, CommandInvocation& inv) {
  inv.reply.reject_text(not_available_text(d.name));
}

void pending_glue(const CommandDescriptor& d, CommandInvocation&& inv) {
  schedule(d, std::move(inv), &answer_not_available);
}

}  // namespace

CommandDescriptor pending_command(std::string_view name, ExecutionKind kind, bool takes_arguments) {
  CommandDescriptor d;
  d.name = name;
  d.kind = kind;
  d.glue = &pending_glue;
  d.built = false;
  d.pending_takes_arguments = takes_arguments;
  return d;
}

}  // namespace parvix::desktop
