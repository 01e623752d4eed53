#include "commands/db/case_commands.h"

#include <mutex>

#include "commands/db/case_codec.h"
#include "db/case_open.h"
#include "db/case_snapshot.h"
#include "db/case_stats.h"
#include "db/repo/case_info_repo.h"
#include "db/repo/meta_repo.h"
#include "ipc/job.h"
#include "ipc/app_state.h"
#include "platform/paths.h"
#include "stream/media_server.h"

namespace qm {

namespace {

std::unexpected<CmdError> fail_open(std::string text) { return fail(app_error_new("DB.OPEN_FAILED", std::move(text))); }

// The snapshot is read under the connection lock like any other job on the open case.
[[nodiscard]] CmdResult db_read_snapshot(DbCtx& ctx, const Args& args) {
  auto snap = TRY(read_case_snapshot(ctx.conn, args.text("name"), args.text("path")));
  return to_json(std::move(snap));
}

}  // namespace

CmdResult job_case_open(CallCtx& ctx, const Args& args) {
  const std::string& path = args.text("path");
  const auto last = last_component(path);
  const std::string default_name = last ? to_valid_utf8(*last) : std::string("案件");
  CaseDb& case_db = *ctx.app.case_db;
  // Held to the end: a close waits until the connection, its folder and the snapshot agree.
  std::lock_guard life(case_db.life_mu);
  if (auto r = open_case_connection(case_db, path); !r) return fail_open(r.error().detail);
  register_write_root(path);
  {
    std::lock_guard lock(case_db.dir_mu);
    case_db.open_case_dir = path;
  }
  const json snapshot_args{{"path", path}, {"name", default_name}};
  auto snap = run_db_course(ctx.app, case_db, std::nullopt, db_read_snapshot, Args(snapshot_args));
  if (!snap) {
    // The page was not given the case, so it must not stay open behind its back.
    close_case_held(case_db);
    const std::string* text = snap.error().plain();
    return fail_open(text ? *text : std::string());
  }
  return snap;
}

CmdResult job_case_close(CallCtx& ctx, const Args&) {
  if (ctx.enqueued) log_queue_time(*ctx.app.case_db, *ctx.enqueued);
  close_case(*ctx.app.case_db);
  return json(nullptr);
}

CmdResult cmd_case_dir_get(CallCtx& ctx, const Args&) {
  auto dir = ctx.app.case_db->current_case_dir();
  if (!dir) return fail(app_error_new("DB.NOT_OPEN", dir.error().detail));
  return json(*dir);
}

CmdResult cmd_case_stats(CallCtx&, const Args& args) { return to_json(case_stats(args.text("case_dir"))); }

CmdResult db_case_meta_get(DbCtx& ctx, const Args& args) {
  auto v = TRY(meta_get(ctx.conn, args.text("key")));
  return v ? json(*v) : json(nullptr);
}

CmdResult db_case_meta_set(DbCtx& ctx, const Args& args) {
  TRY(meta_set(ctx.conn, args.text("key"), args.text("value")));
  return json(nullptr);
}

CmdResult db_case_save_info(DbCtx& ctx, const Args& args) {
  auto info = TRY(uncoded(case_info_from_json(args.raw("info"))));
  auto saved = TRY(save_case_info(ctx.conn, std::move(info)));
  return to_json(saved);
}

}  // namespace qm
