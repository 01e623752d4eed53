#pragma once
// Read-only commands over plain image files outside the case database.
#include "ipc/command.h"

namespace qm {

//! The image files directly inside a folder with their times, ordered by name.
[[nodiscard]] CmdResult cmd_list_images(CallCtx& ctx, const Args& args);
//! The sub-folders of a root that directly hold image files, with a count, ordered by name.
[[nodiscard]] CmdResult cmd_list_screenshot_dirs(CallCtx& ctx, const Args& args);
//! One image file whole, as Base64, with its size read from the header.
[[nodiscard]] CmdResult cmd_read_image(CallCtx& ctx, const Args& args);

}  // namespace qm
