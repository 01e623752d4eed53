#include "commands/db/case_commands.h"

#include "commands/db/case_codec.h"
#include "db/repo/project_delete.h"
#include "db/repo/project_repo.h"

namespace qm {

CmdResult db_case_save_project(DbCtx& ctx, const Args& args) {
  auto project = project_from_json(args.raw("project"));
  if (!project) return fail_text(project.error());
  auto saved = save_project(ctx.conn, ctx.case_dir, std::move(*project));
  if (!saved) return fail_text(saved.error());
  return to_json(resolve_project_dirs(ctx.case_dir, std::move(*saved)));
}

CmdResult db_project_patch(DbCtx& ctx, const Args& args) {
  auto patch = project_patch_from_json(args.raw("patch"));
  if (!patch) return fail_text(patch.error());
  auto saved = patch_project(ctx.conn, ctx.case_dir, args.text("project_id"), std::move(*patch));
  if (!saved) return fail_text(saved.error());
  return to_json(resolve_project_dirs(ctx.case_dir, std::move(*saved)));
}

CmdResult db_case_delete_project(DbCtx& ctx, const Args& args) {
  if (auto r = delete_project(ctx.conn, ctx.case_dir, args.text("project_id")); !r) return fail_text(r.error());
  return json(nullptr);
}

}  // namespace qm
