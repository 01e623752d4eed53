#pragma once
// Handlers of the case database commands: opening and closing a case, the case record, case
// settings, evidence items, case notes and watermarks.
#include "ipc/command.h"

namespace qm {

//! case_open {path}: opens the case folder's database and answers the case snapshot.
[[nodiscard]] CmdResult job_case_open(CallCtx& ctx, const Args& args);
//! case_close: checkpoints and closes the open case; null.
[[nodiscard]] CmdResult job_case_close(CallCtx& ctx, const Args& args);
//! case_dir_get: the open case folder as the page passed it.
[[nodiscard]] CmdResult cmd_case_dir_get(CallCtx& ctx, const Args& args);
//! case_stats {case_dir}: {videos, shots, tags, exports} of any case folder.
[[nodiscard]] CmdResult cmd_case_stats(CallCtx& ctx, const Args& args);
//! case_meta_get {key}: the stored value or null.
[[nodiscard]] CmdResult db_case_meta_get(DbCtx& ctx, const Args& args);
//! case_meta_set {key, value}: null.
[[nodiscard]] CmdResult db_case_meta_set(DbCtx& ctx, const Args& args);
//! case_save_info {info}: the record as saved.
[[nodiscard]] CmdResult db_case_save_info(DbCtx& ctx, const Args& args);

//! case_save_project {project}: the item as stored, folders resolved.
[[nodiscard]] CmdResult db_case_save_project(DbCtx& ctx, const Args& args);
//! project_patch {project_id, patch}: the item as stored, folders resolved.
[[nodiscard]] CmdResult db_project_patch(DbCtx& ctx, const Args& args);
//! case_delete_project {project_id}: null.
[[nodiscard]] CmdResult db_case_delete_project(DbCtx& ctx, const Args& args);

//! case_save_note {note}: the note as saved.
[[nodiscard]] CmdResult db_case_save_note(DbCtx& ctx, const Args& args);
//! case_delete_note {note_id}: null.
[[nodiscard]] CmdResult db_case_delete_note(DbCtx& ctx, const Args& args);

//! case_save_watermarks {case_id, items}: the case's watermarks as stored.
[[nodiscard]] CmdResult db_case_save_watermarks(DbCtx& ctx, const Args& args);
//! project_save_watermarks {project_id, overrides}: the item's overrides as stored.
[[nodiscard]] CmdResult db_project_save_watermarks(DbCtx& ctx, const Args& args);
//! project_save_watermark_templates {project_id, templates}: the item's templates as stored.
[[nodiscard]] CmdResult db_project_save_watermark_templates(DbCtx& ctx, const Args& args);

}  // namespace qm
