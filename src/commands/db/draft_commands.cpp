/*
 * Serves a project's document draft and its history from the open case's connection. A save
 * carries the revision the page expects, and a mismatch is told apart from other failures. History
 * is listed without the models, which are fetched one at a time by id.
 */
#include "commands/db/draft_commands.h"

#include "db/repo/draft_repo.h"

namespace qm {

CmdResult db_doc_draft_get(DbCtx& ctx, const Args& args) {
  auto draft = read_doc_draft(ctx.conn, args.text("project_id"));
  if (!draft) return json(nullptr);
  return json::array({std::move(draft->model), draft->revision});
}

// The answered revision is what the page needs to send as expected_revision with its next save.
CmdResult db_doc_draft_save(DbCtx& ctx, const Args& args) {
  auto saved = save_doc_draft(ctx.conn, args.text("project_id"), args.text("model"), args.opt_integer("expected_revision"),
                              now_ms());
  if (saved) return json(*saved);
  // Only a conflict gets its own code, so that the page can recognise it; other failures carry
  // just their text.
  if (saved.error().conflict) return fail(app_error_new("DOC.CONFLICT", "文档已在其它窗口修改"));
  return fail_text(std::move(saved.error().text));
}

CmdResult db_doc_draft_snapshot(DbCtx& ctx, const Args& args) {
  TRY(snapshot_doc_draft(ctx.conn, args.text("project_id"), args.text("model"), now_ms()));
  return json(nullptr);
}

CmdResult db_doc_draft_history(DbCtx& ctx, const Args& args) {
  auto entries = TRY(list_draft_history(ctx.conn, args.text("project_id")));
  json out = json::array();
  for (const auto& e : entries) out.push_back(json::array({e.id, e.revision, e.saved_ms}));
  return out;
}

// The id is the first value of a db_doc_draft_history row; no project is needed to find the entry.
CmdResult db_doc_draft_history_model(DbCtx& ctx, const Args& args) {
  auto model = read_draft_history_model(ctx.conn, args.integer("id"));
  if (!model) return json(nullptr);
  return json(std::move(*model));
}

}  // namespace qm
