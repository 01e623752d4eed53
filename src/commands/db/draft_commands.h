#pragma once
// Handlers of the document draft commands of the open case.
#include "ipc/command.h"

namespace qm {

//! doc_draft_get {project_id}: [model, revision], or null without a draft.
[[nodiscard]] CmdResult db_doc_draft_get(DbCtx& ctx, const Args& args);
//! doc_draft_save {project_id, model, expected_revision?}: the new revision; DOC.CONFLICT when
//! the stored draft has moved on from the expected revision.
[[nodiscard]] CmdResult db_doc_draft_save(DbCtx& ctx, const Args& args);
//! doc_draft_snapshot {project_id, model}: null.
[[nodiscard]] CmdResult db_doc_draft_snapshot(DbCtx& ctx, const Args& args);
//! doc_draft_history {project_id}: [[id, revision, saved_ms], ...], newest first.
[[nodiscard]] CmdResult db_doc_draft_history(DbCtx& ctx, const Args& args);
//! doc_draft_history_model {id}: the snapshot's model text, or null.
[[nodiscard]] CmdResult db_doc_draft_history_model(DbCtx& ctx, const Args& args);

}  // namespace qm
