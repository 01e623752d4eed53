#include "commands/db/case_commands.h"

#include "commands/db/case_codec.h"
#include "db/repo/note_repo.h"

namespace qm {

CmdResult db_case_save_note(DbCtx& ctx, const Args& args) {
  auto note = case_note_from_json(args.raw("note"));
  if (!note) return fail_text(note.error());
  auto saved = save_case_note(ctx.conn, std::move(*note));
  if (!saved) return fail_text(saved.error());
  return to_json(*saved);
}

CmdResult db_case_delete_note(DbCtx& ctx, const Args& args) {
  if (auto r = delete_case_note(ctx.conn, args.integer("note_id")); !r) return fail_text(r.error());
  return json(nullptr);
}

}  // namespace qm
