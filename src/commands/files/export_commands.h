#pragma once
// Export files: the page builds a document in memory and streams it into a private temporary
// file, which is then finished into the user's folder whole, or abandoned. Temporary files
// live in one export folder inside the private temporary folder; those left behind for more
// than an hour are purged when the next one is handed out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ipc/command.h"

namespace qm {

inline constexpr const char* kExportFolderName = "still-maker-docx";
inline constexpr int64_t kExportMaxAgeMs = 3'600'000;

//! The export folder's path (nothing is created).
std::string export_folder_path();
//! None when path is a temporary export path: absolute, below the export folder compared
//! component by component, with no ".." component; else the FILE.BAD_PATH error.
std::optional<AppError> check_docx_temp_path(std::string_view path);
//! Deletes the export folder's temporary files ("docx-" digits ".tmp", regular files of this
//! user) last written before now_ms - kExportMaxAgeMs; everything else stays.
void purge_old_exports(const std::string& folder, int64_t now_ms);
//! The file name of a fresh temporary export: "docx-" + nanoseconds since 1970 + ".tmp",
//! never the same twice in one process.
std::string next_export_name();

//! docx_temp_path: a fresh temporary path in the export folder (no file is created).
[[nodiscard]] CmdResult cmd_docx_temp_path(CallCtx& ctx, const Args& args);
//! docx_append {docx_path, data_b64, offset?}: appends the decoded bytes; null.
[[nodiscard]] CmdResult cmd_docx_append(CallCtx& ctx, const Args& args);
//! docx_finish {docx_path, out_path, expected_bytes?}: moves the file into place; the path
//! written (out_path, or "name (n).ext" when a folder stands at out_path).
[[nodiscard]] CmdResult cmd_docx_finish(CallCtx& ctx, const Args& args);
//! docx_abort {docx_path}: deletes the temporary file; null.
[[nodiscard]] CmdResult cmd_docx_abort(CallCtx& ctx, const Args& args);
//! temp_file_path {name}: the private temporary folder joined with the name's safe form.
[[nodiscard]] CmdResult cmd_temp_file_path(CallCtx& ctx, const Args& args);

}  // namespace qm
