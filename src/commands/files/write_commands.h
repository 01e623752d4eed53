#pragma once
// Commands through which the page puts files on disk without the media server.
#include "ipc/command.h"

namespace qm {

//! Writes Base64-decoded bytes to a path, replacing a file there whole or not at all.
[[nodiscard]] CmdResult cmd_save_bytes(CallCtx& ctx, const Args& args);
//! Stores an existing image file under a safe name in a folder and removes the source.
[[nodiscard]] CmdResult cmd_save_screenshot(CallCtx& ctx, const Args& args);
//! The path under which a new shot file may be written; folders outside the open case are
//! refused before anything is created.
[[nodiscard]] CmdResult cmd_shot_write_target(CallCtx& ctx, const Args& args);

}  // namespace qm
