// The insight alert window and the tray badge.
#include <future>
#include <memory>

#include "parvix/desktop/command.hpp"
#include "parvix/desktop/event_bus.hpp"
#include "parvix/desktop/tray.hpp"

namespace parvix::desktop::commands {

namespace {

constexpr std::string_view kInsightWindow = "insight-alert";

// Runs `fn` on the main loop and waits for its answer. A program without
// windows still has its loop.
template <class Fn>
auto on_main(AppHandle& app, Fn fn) -> decltype(fn()) {
  using R = decltype(fn());
  auto done = std::make_shared<std::promise<R>>();
  auto result = done->get_future();
  app.run_on_main([done, fn = std::move(fn)]() mutable { done->set_value(fn()); });
  return result.get();
}

// Where the alert sits: the top right of the primary monitor.
std::pair<int, int> insight_window_position(int monitor_width, std::optional<int> window_width) {
  return {monitor_width - window_width.value_or(400) - 16, 28};
}

}  // namespace

CommandResult<void> show_insight_tray_window(AppHandle& app, json::Value insight) {
  if (!insight.is_object())
    return command_error(invalid_arg_text("show_insight_tray_window", "insight", "the insight card is not an object"));
  auto shown = on_main(app, [&app]() -> CommandResult<void> {
    WindowHost* host = app.windows();
    if (!host || !host->is_visible(kInsightWindow).has_value()) return command_error("Insight alert window not found");
    if (auto width = host->primary_monitor_width()) {
      auto [x, y] = insight_window_position(*width, host->outer_width(kInsightWindow));
      host->move(kInsightWindow, x, y);
    }
    if (!host->show(kInsightWindow) || !host->focus(kInsightWindow)) return command_error("Insight alert window not found");
    return {};
  });
  if (!shown) return shown;
  app.events().emit("insight-alert-show", insight);
  return {};
}

CommandResult<void> hide_insight_tray_window(AppHandle& app) {
  on_main(app, [&app] {
    if (WindowHost* host = app.windows()) host->hide(kInsightWindow);
    return true;
  });
  return {};
}

CommandResult<void> update_tray_badge(AppHandle& app, std::int64_t count) {
  auto trays = app.states().get<TrayRegistry>();
  auto icon = trays ? trays->find(kMainTrayId) : nullptr;
  if (!icon) return {};
  // The tooltip is confirmed before the title is set.
  if (auto r = on_main(app, [&] { return icon->set_tooltip(badge_tooltip(count)); }); !r) return command_error(r.error());
  if (auto r = on_main(app, [&] { return icon->set_title(badge_title(count)); }); !r) return command_error(r.error());
  return {};
}

extern const CommandDescriptor cmd_show_insight_tray_window =
    command<&show_insight_tray_window>("show_insight_tray_window", ExecutionKind::Async, {"app", "insight"});
extern const CommandDescriptor cmd_hide_insight_tray_window =
    command<&hide_insight_tray_window>("hide_insight_tray_window", ExecutionKind::Async, {"app"});
extern const CommandDescriptor cmd_update_tray_badge =
    command<&update_tray_badge>("update_tray_badge", ExecutionKind::Async, {"app", "count"});

}  // namespace parvix::desktop::commands
