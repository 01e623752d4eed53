/*
 * Saves the watermark lists of a case, the overrides of a project and the templates of a project.
 * Each handler parses its raw list in full before it calls the repository, so a malformed item
 * fails with nothing saved. The reply is the list that the save returns, not the one that was
 * sent.
 */
#include "commands/db/case_commands.h"

#include "commands/db/case_codec.h"
#include "db/repo/watermark_repo.h"

namespace qm {

namespace {

template <class T>
[[nodiscard]] CmdResult list_reply(const Result<std::vector<T>>& r) {
  // The error is handled before the list is read; an empty list is a success and gives an empty
  // array.
  if (!r) return fail(r.error());
  json out = json::array();
  for (const auto& item : *r) out.push_back(to_json(item));
  return out;
}

}  // namespace

CmdResult db_case_save_watermarks(DbCtx& ctx, const Args& args) {
  auto items = TRY(uncoded(watermarks_from_json(args.raw("items"))));
  return list_reply(save_watermarks(ctx.conn, args.text("case_id"), items));
}

CmdResult db_project_save_watermarks(DbCtx& ctx, const Args& args) {
  auto items = TRY(uncoded(project_watermarks_from_json(args.raw("overrides"))));
  return list_reply(save_project_watermarks(ctx.conn, args.text("project_id"), items));
}

CmdResult db_project_save_watermark_templates(DbCtx& ctx, const Args& args) {
  auto items = TRY(uncoded(watermark_templates_from_json(args.raw("templates"))));
  return list_reply(save_watermark_templates(ctx.conn, args.text("project_id"), items));
}

}  // namespace qm
