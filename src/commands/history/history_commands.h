#pragma once
// The Toolbox's run histories and the output folder it proposes, kept as small files in the
// application data directory. Each save replaces its file whole: a temporary file in the same
// folder renamed over the old one, so a failed save leaves the previous list readable.
#include "ipc/command.h"

namespace qm {

//! get_*_history: the store's records in field order; [] when it has no file.
[[nodiscard]] CmdResult cmd_get_rebuild_history(CallCtx& ctx, const Args& args);
[[nodiscard]] CmdResult cmd_get_merge_history(CallCtx& ctx, const Args& args);
[[nodiscard]] CmdResult cmd_get_compress_history(CallCtx& ctx, const Args& args);
[[nodiscard]] CmdResult cmd_get_gen_docx_history(CallCtx& ctx, const Args& args);
[[nodiscard]] CmdResult cmd_get_extract_history(CallCtx& ctx, const Args& args);

//! save_*_history {records}: stores the whole list as given; null.
[[nodiscard]] CmdResult cmd_save_rebuild_history(CallCtx& ctx, const Args& args);
[[nodiscard]] CmdResult cmd_save_merge_history(CallCtx& ctx, const Args& args);
[[nodiscard]] CmdResult cmd_save_compress_history(CallCtx& ctx, const Args& args);
[[nodiscard]] CmdResult cmd_save_gen_docx_history(CallCtx& ctx, const Args& args);
[[nodiscard]] CmdResult cmd_save_extract_history(CallCtx& ctx, const Args& args);

//! Argument checks of the save commands: empty when `records` reads as the store's list.
std::optional<std::string> check_rebuild_records(const json& v);
std::optional<std::string> check_merge_records(const json& v);
std::optional<std::string> check_compress_records(const json& v);
std::optional<std::string> check_gen_docx_records(const json& v);
std::optional<std::string> check_extract_records(const json& v);

//! set_last_output_dir {path}: remembers the folder (trimmed); null.
[[nodiscard]] CmdResult cmd_set_last_output_dir(CallCtx& ctx, const Args& args);
//! default_output_dir: the remembered folder while it exists, else Documents, else home.
[[nodiscard]] CmdResult cmd_default_output_dir(CallCtx& ctx, const Args& args);

}  // namespace qm
