#pragma once
// Handlers of the shot commands on the open case: records, listing and search, their files on
// disk, rows rebuilt from disk, image sets, removal and field updates.
#include "ipc/command.h"
#include "lib/result.h"

namespace qm {

inline constexpr const char* kShotLogName = "nubix-ipc.log";

//! shots_list {project_id}: the item's shots by rel_path.
[[nodiscard]] CmdResult db_shots_list(DbCtx& ctx, const Args& args);
//! shots_list_video {video_id}: the video's shots by file, then time.
[[nodiscard]] CmdResult db_shots_list_video(DbCtx& ctx, const Args& args);
//! shot_search {project_id, query}: shots whose name or a note holds the query.
[[nodiscard]] CmdResult db_shot_search(DbCtx& ctx, const Args& args);
//! shots_count {project_id}: the number of the item's shots.
[[nodiscard]] CmdResult db_shots_count(DbCtx& ctx, const Args& args);

//! shot_upsert {shot}: the shot as stored, its paths made relative to the case folder.
[[nodiscard]] CmdResult db_shot_upsert(DbCtx& ctx, const Args& args);
//! The command log's entry line of shot_upsert.
void shot_upsert_enter(CallCtx& ctx, const Args& args);
//! The command log's exit line of shot_upsert, with its time and outcome.
void shot_upsert_exit(App& app, CmdResult& outcome, std::chrono::steady_clock::time_point handed_over);

//! shot_source_info {shot_id}: the shot's video, file and file facts, or null.
[[nodiscard]] CmdResult db_shot_source_info(DbCtx& ctx, const Args& args);

//! shots_reconcile {project_id}: the item's shots after storing the images found on disk.
[[nodiscard]] CmdResult db_shots_reconcile(DbCtx& ctx, const Args& args);
//! shot_repair_rel_paths {video_id}: the number of image-set shots given their file's path.
[[nodiscard]] CmdResult db_shot_repair_rel_paths(DbCtx& ctx, const Args& args);
//! video_rename_shots {video_id, old_base, new_base}: the number of shots renamed.
[[nodiscard]] CmdResult db_video_rename_shots(DbCtx& ctx, const Args& args);

//! image_set_create_shots {video_id}: the number of shots created.
[[nodiscard]] CmdResult db_image_set_create_shots(DbCtx& ctx, const Args& args);
//! shot_remove_image_set {rel_path}: true when an image of a set was removed.
[[nodiscard]] CmdResult db_shot_remove_image_set(DbCtx& ctx, const Args& args);
//! shot_remove {rel_path}: null.
[[nodiscard]] CmdResult db_shot_remove(DbCtx& ctx, const Args& args);
//! shots_remove_video {video_id}: the number of the video's shots, whose files were removed.
[[nodiscard]] CmdResult db_shots_remove_video(DbCtx& ctx, const Args& args);

//! shot_set_thumb {rel_path, thumb_rel_path?}: the shot.
[[nodiscard]] CmdResult db_shot_set_thumb(DbCtx& ctx, const Args& args);
//! shot_set_voice {rel_path, voice_rel_path?, voice_ms?}: the shot.
[[nodiscard]] CmdResult db_shot_set_voice(DbCtx& ctx, const Args& args);
//! shot_set_watermarks {rel_path, wm_fixed?, wm_applied?}: the shot.
[[nodiscard]] CmdResult db_shot_set_watermarks(DbCtx& ctx, const Args& args);

//! Where a job on an item's shots finds their files: the open case's folder and the item's
//! shot folder as stored.
struct ShotFolders {
  std::string case_dir, shots_dir;
};
//! The opening every job on an item's shots shares: the queue line of the slow-query log, the
//! open case's folder, then the item's shot folder under one hold of the connection lock.
[[nodiscard]] Result<ShotFolders> begin_shot_job(CallCtx& ctx, const std::string& project_id);

}  // namespace qm
