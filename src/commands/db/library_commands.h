#pragma once
// Handlers of the case-library commands that work on case folders other than (or besides) the
// open case: scanning, validating, copying, importing and exporting case folders, listing a
// case's videos and copying a video into a case.
#include "ipc/command.h"

namespace qm {

//! case_scan {root}: [{dir, name, createdMs}, ...] in listing order.
[[nodiscard]] CmdResult job_case_scan(CallCtx& ctx, const Args& args);
//! case_validate {case_dir}: null, or DB.NOT_A_CASE_DB / DB.OPEN_FAILED / DB.NO_CASE_INFO.
[[nodiscard]] CmdResult job_case_validate(CallCtx& ctx, const Args& args);
//! case_copy_setting {case_dir}: whether the case copies its videos.
[[nodiscard]] CmdResult job_case_copy_setting(CallCtx& ctx, const Args& args);
//! copy_dir_recursive {src, dst}: {files, bytes}.
[[nodiscard]] CmdResult job_copy_dir_recursive(CallCtx& ctx, const Args& args);
//! case_fix_video_paths {case_dir, force}: the number of file rows re-pointed.
[[nodiscard]] CmdResult job_case_fix_video_paths(CallCtx& ctx, const Args& args);
//! archive_case_with_videos {src_case_dir, dest_case_dir, remove_source}:
//! {videoCount, videoBytes, removedSource}.
[[nodiscard]] CmdResult job_archive_case_with_videos(CallCtx& ctx, const Args& args);
//! list_case_videos {case_dir}: [{srcPath, name}, ...].
[[nodiscard]] CmdResult job_list_case_videos(CallCtx& ctx, const Args& args);
//! copy_video_into_case {src, case_dir}: the copy's path in "<case>/videos".
[[nodiscard]] CmdResult job_copy_video_into_case(CallCtx& ctx, const Args& args);

}  // namespace qm
