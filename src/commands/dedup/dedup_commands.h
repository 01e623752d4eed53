#pragma once
// The similarity commands. Decoding pictures can take long, so the three that decode run as
// jobs on the blocking pool without a time limit: they never hold a worker of the task pool.
#include "ipc/command.h"

namespace qm::dedup {

//! Texts of a similarity job whose result is lost (the program is shutting down).
extern const JobTexts kDedupJobTexts;

//! analyze_dir {dir}: the folder's DedupImage list, with "dedup-analyze-progress" events.
[[nodiscard]] CmdResult job_analyze_dir(CallCtx& ctx, const Args& args);
//! compare_images {a, b}: the comparison of two image files.
[[nodiscard]] CmdResult job_compare_images(CallCtx& ctx, const Args& args);
//! dedup_check_new {dir, new_path}: a new screenshot against the newest other image.
[[nodiscard]] CmdResult job_dedup_check_new(CallCtx& ctx, const Args& args);
//! cancel_analyze: stops every running scan before its next file.
[[nodiscard]] CmdResult cmd_cancel_analyze(CallCtx& ctx, const Args& args);

}  // namespace qm::dedup
