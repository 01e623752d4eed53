/*
 * Saves and deletes notes of the open case; a note that does not read as a record is refused
 * before the connection is used.
 */
#include "commands/db/case_commands.h"

#include "commands/db/case_codec.h"
#include "db/repo/note_repo.h"

namespace qm {

CmdResult db_case_save_note(DbCtx& ctx, const Args& args) {
  auto note = TRY(uncoded(case_note_from_json(args.raw("note"))));
  auto saved = TRY(save_case_note(ctx.conn, std::move(note)));
  return to_json(saved);
}

CmdResult db_case_delete_note(DbCtx& ctx, const Args& args) {
  TRY(delete_case_note(ctx.conn, args.integer("note_id")));
  return json(nullptr);
}

}  // namespace qm
