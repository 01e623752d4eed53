#pragma once
// Handlers of a reviewer's work on single shots of the open case: tag links and primary tags,
// captions and notes, annotation documents, and the key-image marks. The records they answer
// keep their keys in a fixed order.
#include "ipc/command.h"

namespace qm {

//! shot_tags_map {project_ids}: {links: [{shotId, tagIds, primaryTagId}]}.
CmdResult db_shot_tags_map(DbCtx& ctx, const Args& args);
//! shot_tags_set {shot_id, tag_ids, primary_tag_id?}: the shot's links.
CmdResult db_shot_tags_set(DbCtx& ctx, const Args& args);
//! shot_tags_apply {shot_ids, add_tag_ids, remove_tag_ids}: {added, removed, skipped, repinned}.
CmdResult db_shot_tags_apply(DbCtx& ctx, const Args& args);
//! shot_tags_primary {shot_id, tag_id}: the shot's links.
CmdResult db_shot_tags_primary(DbCtx& ctx, const Args& args);
//! shot_tags_clear {shot_ids}: {cleared, repinned}.
CmdResult db_shot_tags_clear(DbCtx& ctx, const Args& args);

//! shot_caption_get {shot_id}: the caption or null.
CmdResult db_shot_caption_get(DbCtx& ctx, const Args& args);
//! shot_caption_set {shot_id, body}: the caption, or null when a blank body removed it.
CmdResult db_shot_caption_set(DbCtx& ctx, const Args& args);
//! shot_notes_list {shot_id}: the shot's notes, oldest first.
CmdResult db_shot_notes_list(DbCtx& ctx, const Args& args);
//! shot_note_upsert {note}: the note as stored.
CmdResult db_shot_note_upsert(DbCtx& ctx, const Args& args);
//! shot_note_delete {note_id}: null.
CmdResult db_shot_note_delete(DbCtx& ctx, const Args& args);
//! shot_notes_all {project_id}: [{shotId, kind, purpose, body}].
CmdResult db_shot_notes_all(DbCtx& ctx, const Args& args);
//! Argument check of the note record of shot_note_upsert.
std::optional<std::string> check_shot_note_input(const json& v);

//! shot_annotation_get {shot_id}: {shotId, v, items, updatedMs}.
CmdResult db_shot_annotation_get(DbCtx& ctx, const Args& args);
//! shot_annotation_save {shot_id, items}: the document as stored.
CmdResult db_shot_annotation_save(DbCtx& ctx, const Args& args);
//! shot_annotations_all {project_id}: [{shotId, items}].
CmdResult db_shot_annotations_all(DbCtx& ctx, const Args& args);
//! shot_annotated_ids {project_id}: the ids of the shots with a stored document.
CmdResult db_shot_annotated_ids(DbCtx& ctx, const Args& args);

//! shot_set_focus {shot_id, purpose, note}: null.
CmdResult db_shot_set_focus(DbCtx& ctx, const Args& args);
//! shot_set_featured {shot_id, featured}: null.
CmdResult db_shot_set_featured(DbCtx& ctx, const Args& args);

}  // namespace qm
