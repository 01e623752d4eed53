#pragma once
// The viewer window's two commands: opening it on a shot, and the shot it was last opened on.
#include "ipc/command.h"

namespace qm {

//! open_viewer_window {project_id, shot_id, title?}: replaces an open viewer window by a new one
//! titled title (else "Viewer") after remembering the target; null, or WINDOW.CREATE_FAILED.
CmdResult cmd_open_viewer_window(CallCtx& ctx, const Args& args);
//! viewer_target: [projectId, shotId] of the last open_viewer_window, or null before any.
CmdResult cmd_viewer_target(CallCtx& ctx, const Args& args);

}  // namespace qm
