/*
 * Saves, patches and deletes evidence items, reading the argument in full before the database is
 * touched.
 */
#include "commands/db/case_commands.h"

#include "commands/db/case_codec.h"
#include "db/repo/project_delete.h"
#include "db/repo/project_repo.h"

namespace qm {

CmdResult db_case_save_project(DbCtx& ctx, const Args& args) {
  auto project = TRY(uncoded(project_from_json(args.raw("project"))));
  auto saved = TRY(save_project(ctx.conn, ctx.case_dir, std::move(project)));
  // Folders are resolved after the save and for the answer only, so this result is not what was
  // handed to the database.
  return to_json(resolve_project_dirs(ctx.case_dir, std::move(saved)));
}

CmdResult db_project_patch(DbCtx& ctx, const Args& args) {
  auto patch = TRY(uncoded(project_patch_from_json(args.raw("patch"))));
  auto saved = TRY(patch_project(ctx.conn, ctx.case_dir, args.text("project_id"), std::move(patch)));
  // Resolved as in db_case_save_project, so the page gets the same form from both commands.
  return to_json(resolve_project_dirs(ctx.case_dir, std::move(saved)));
}

CmdResult db_case_delete_project(DbCtx& ctx, const Args& args) {
  TRY(delete_project(ctx.conn, ctx.case_dir, args.text("project_id")));
  return json(nullptr);
}

}  // namespace qm
