#pragma once
// Generic file and folder commands on paths the page gives; none needs an open case.
#include "ipc/command.h"

namespace qm {

//! Shows a file selected in the file manager, or opens a folder.
[[nodiscard]] CmdResult cmd_open_in_folder(CallCtx& ctx, const Args& args);
//! Opens a file with the desktop's default program.
[[nodiscard]] CmdResult cmd_open_file(CallCtx& ctx, const Args& args);
//! Opens an http, https or mailto link with the desktop's default program.
[[nodiscard]] CmdResult cmd_open_url(CallCtx& ctx, const Args& args);
//! Moves a file or folder to the trash.
[[nodiscard]] CmdResult cmd_trash_file(CallCtx& ctx, const Args& args);
//! Deletes a file; a file that is not there is success.
[[nodiscard]] CmdResult cmd_remove_file(CallCtx& ctx, const Args& args);
//! Deletes a folder with everything in it, never following links.
[[nodiscard]] CmdResult cmd_remove_dir(CallCtx& ctx, const Args& args);
//! Moves a file, replacing the target; across file systems by copy and delete.
[[nodiscard]] CmdResult cmd_move_file(CallCtx& ctx, const Args& args);
[[nodiscard]] CmdResult cmd_file_exists(CallCtx& ctx, const Args& args);
[[nodiscard]] CmdResult cmd_is_file(CallCtx& ctx, const Args& args);
//! {path: {createdMs, modifiedMs}} for every readable path.
[[nodiscard]] CmdResult cmd_file_times(CallCtx& ctx, const Args& args);
[[nodiscard]] CmdResult cmd_create_dir(CallCtx& ctx, const Args& args);
//! Creates the folder and proves a file can be written in it.
[[nodiscard]] CmdResult cmd_check_dir_writable(CallCtx& ctx, const Args& args);
//! Copies a file into a folder under the first free name; answers the copy's path.
[[nodiscard]] CmdResult cmd_copy_file_to_dir(CallCtx& ctx, const Args& args);

}  // namespace qm
