#include "commands/viewer/viewer_commands.h"

#include <chrono>
#include <mutex>

#include "ipc/app_state.h"

namespace qm {

namespace {

constexpr const char* kDefaultTitle = "Viewer";
//! Longer than one replacement can take (the page's limit, then the window system's).
constexpr auto kOpeningLimit = std::chrono::seconds(30);

}  // namespace

CmdResult cmd_open_viewer_window(CallCtx& ctx, const Args& args) {
  const std::string title = args.opt_text("title").value_or(kDefaultTitle);
  std::unique_lock opening(ctx.app.viewer.opening, std::defer_lock);
  if (!opening.try_lock_for(kOpeningLimit)) {
    return fail(app_error_new("WINDOW.CREATE_FAILED", "another viewer window is still being opened"));
  }
  // The old window goes first: the new one takes its label.
  if (auto closed = ctx.app.host->close_viewer(); !closed) {
    return fail(app_error_new("WINDOW.CREATE_FAILED", closed.error()));
  }
  {
    std::lock_guard lock(ctx.app.viewer.mu);
    ctx.app.viewer.target = std::pair(args.text("project_id"), args.integer("shot_id"));
  }
  if (auto built = ctx.app.host->create_viewer(title); !built) {
    return fail(app_error_new("WINDOW.CREATE_FAILED", built.error()));
  }
  return json(nullptr);
}

CmdResult cmd_viewer_target(CallCtx& ctx, const Args&) {
  std::lock_guard lock(ctx.app.viewer.mu);
  if (!ctx.app.viewer.target) return json(nullptr);
  return json::array({ctx.app.viewer.target->first, ctx.app.viewer.target->second});
}

}  // namespace qm
