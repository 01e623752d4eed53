#pragma once
// Handlers of the evidence-video commands on the open case: storing, naming, ordering and
// removing videos, updating and relocating their files, categories and trust marks.
#include "ipc/command.h"

namespace qm {

//! video_add {project_id, video}: the video as stored.
[[nodiscard]] CmdResult db_video_add(DbCtx& ctx, const Args& args);
//! video_remove {video_id}: null.
[[nodiscard]] CmdResult db_video_remove(DbCtx& ctx, const Args& args);
//! video_rename {video_id, name}: the video; fails when no video has the id.
[[nodiscard]] CmdResult db_video_rename(DbCtx& ctx, const Args& args);
//! video_set_name {video_id, name}: null, also when no video has the id.
[[nodiscard]] CmdResult db_video_set_name(DbCtx& ctx, const Args& args);
//! video_set_position {video_id, position}: the video.
[[nodiscard]] CmdResult db_video_set_position(DbCtx& ctx, const Args& args);
//! video_set_done {video_id, done}: the video.
[[nodiscard]] CmdResult db_video_set_done(DbCtx& ctx, const Args& args);
//! video_reorder {project_id, video_ids}: null.
[[nodiscard]] CmdResult db_video_reorder(DbCtx& ctx, const Args& args);

//! video_file_set {video_id, seq_index, patch}: the file as stored.
[[nodiscard]] CmdResult db_video_file_set(DbCtx& ctx, const Args& args);
//! video_file_set_transcoded {video_id, seq_index, transcoded_path, transcoded_ms?}: the file.
[[nodiscard]] CmdResult db_video_file_set_transcoded(DbCtx& ctx, const Args& args);
//! video_file_patch {file_id, patch: VideoFile}: the file.
[[nodiscard]] CmdResult db_video_file_patch(DbCtx& ctx, const Args& args);
//! video_file_relocate {video_id, seq_index, new_path, new_hash, new_size_bytes,
//! new_created_ms?, new_modified_ms?}: the file; the new path must be a regular file, which is
//! checked before the connection is taken.
[[nodiscard]] CmdResult job_video_file_relocate(CallCtx& ctx, const Args& args);
//! video_file_id_by_path {path}: the file's id or null.
[[nodiscard]] CmdResult db_video_file_id_by_path(DbCtx& ctx, const Args& args);

//! video_categories {project_id}: [[video id, tag id], ...].
[[nodiscard]] CmdResult db_video_categories(DbCtx& ctx, const Args& args);
//! video_categories_set {video_id, tag_ids}: null.
[[nodiscard]] CmdResult db_video_categories_set(DbCtx& ctx, const Args& args);
//! video_trust_list {project_id}: [[file id, name, value], ...].
[[nodiscard]] CmdResult db_video_trust_list(DbCtx& ctx, const Args& args);
//! video_trust_set {file_id, name, value}: null.
[[nodiscard]] CmdResult db_video_trust_set(DbCtx& ctx, const Args& args);

}  // namespace qm
