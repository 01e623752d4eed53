#include "commands/db/shot_commands.h"

#include "commands/db/shot_codec.h"
#include "db/case_db.h"
#include "db/repo/shot_files.h"
#include "db/repo/shot_rebuild.h"
#include "db/repo/shot_write.h"
#include "ipc/app_state.h"
#include "ipc/job.h"
#include "ipc/record_write.h"
#include "platform/fs.h"

#include <chrono>
#include <malloc.h>
#include <memory>

namespace qm {

namespace {

template <class T>
[[nodiscard]] CmdResult shots_answer(const Result<T>& r) {
  if (!r) return fail(r.error());
  if constexpr (std::is_same_v<T, std::vector<Shot>>) {
    return shots_to_json(*r);
  } else if constexpr (std::is_same_v<T, Shot>) {
    return shot_to_json(*r);
  } else {
    return json(*r);
  }
}

std::optional<std::string> opt_json_arg(const Args& args, std::string_view key) {
  return stored_json_text(args.raw(key));
}

// Time for an answer to be written out before the pages it leaves free are handed back.
constexpr auto kAnswerWrittenAfter = std::chrono::seconds(2);

//! Hands the heap's free pages back to the system once the answer just made has been written
//! (its text is built and freed on the thread that sends it).
void release_heap_after_answer(App& app) {
  app.runtime.post_task_after(kAnswerWrittenAfter, [] { malloc_trim(0); });
}

}  // namespace

CmdResult db_shots_list(DbCtx& ctx, const Args& args) {
  // A long list is built, answered and dropped on whichever worker thread ran the call, and each
  // thread's heap keeps the pages it freed: the rows are handed back to the system as soon as
  // their answer is made, and the answer once it has been written.
  auto shots = load_project_shots(ctx.conn, args.text("project_id"));
  if (!shots) return fail(shots.error());
  // Each row is dropped once it is in the answer, so the rows and the answer are not held whole
  // at the same time.
  json answer = json::array();
  auto& list = answer.get_ref<json::array_t&>();
  list.reserve(shots->size());
  for (Shot& s : *shots) {
    list.push_back(shot_to_json(s));
    s = Shot{};
  }
  shots->clear();
  shots->shrink_to_fit();
  malloc_trim(0);
  release_heap_after_answer(ctx.app);
  return answer;
}

CmdResult db_shots_list_video(DbCtx& ctx, const Args& args) {
  return shots_answer(load_video_shots(ctx.conn, args.text("video_id")));
}

CmdResult db_shot_search(DbCtx& ctx, const Args& args) {
  return shots_answer(search_shots(ctx.conn, args.text("project_id"), args.text("query")));
}

CmdResult db_shots_count(DbCtx& ctx, const Args& args) {
  return shots_answer(count_project_shots(ctx.conn, args.text("project_id")));
}

CmdResult db_shot_upsert(DbCtx& ctx, const Args& args) {
  auto shot = TRY(uncoded(shot_from_json(args.raw("shot"))));
  // Paths the page sends whole are stored below the open case; without a recorded folder they
  // stay as sent.
  if (auto dir = ctx.case_db.current_case_dir()) {
    shot.rel_path = normalize_shot_rel_path(shot.rel_path, *dir);
    if (shot.thumb_rel_path) {
      std::string thumb = normalize_shot_rel_path(*shot.thumb_rel_path, *dir);
      shot.thumb_rel_path = thumb.empty() ? std::nullopt : std::optional(std::move(thumb));
    }
  }
  return shots_answer(upsert_shot(ctx.conn, shot));
}

void shot_upsert_enter(CallCtx&, const Args&) {
  append_temp_log(kShotLogName, "[" + std::to_string(now_ms()) + "] shot_upsert enter");
}

void shot_upsert_exit(App& app, CmdResult& outcome, std::chrono::steady_clock::time_point handed_over) {
  const int64_t ms = whole_ms(app.case_db->clock->now() - handed_over);
  append_temp_log(kShotLogName, "[" + std::to_string(now_ms()) + "] shot_upsert exit after " + std::to_string(ms) +
                                    "ms ok=" + (outcome.has_value() ? "true" : "false"));
}

CmdResult db_shot_source_info(DbCtx& ctx, const Args& args) {
  auto src = TRY(load_shot_source(ctx.conn, args.integer("shot_id")));
  if (!src) return json(nullptr);
  return rec::to_json_of(*src);
}

CmdResult db_shots_reconcile(DbCtx& ctx, const Args& args) {
  return shots_answer(reconcile_project_shots(ctx.conn, ctx.case_dir, args.text("project_id")));
}

CmdResult db_shot_repair_rel_paths(DbCtx& ctx, const Args& args) {
  return shots_answer(repair_shot_rel_paths(ctx.conn, ctx.case_dir, args.text("video_id")));
}

CmdResult db_video_rename_shots(DbCtx& ctx, const Args& args) {
  return shots_answer(
      rename_video_shots(ctx.conn, ctx.case_dir, args.text("video_id"), args.text("old_base"), args.text("new_base")));
}

CmdResult db_image_set_create_shots(DbCtx& ctx, const Args& args) {
  return shots_answer(create_image_set_shots(ctx.conn, ctx.case_dir, args.text("video_id")));
}

CmdResult db_shot_remove_image_set(DbCtx& ctx, const Args& args) {
  return shots_answer(remove_image_set_shot(ctx.conn, args.text("rel_path")));
}

CmdResult db_shot_remove(DbCtx& ctx, const Args& args) {
  TRY(remove_shot(ctx.conn, args.text("rel_path")));
  return json(nullptr);
}

CmdResult db_shots_remove_video(DbCtx& ctx, const Args& args) {
  return shots_answer(remove_video_shot_files(ctx.conn, ctx.case_dir, args.text("video_id")));
}

CmdResult db_shot_set_thumb(DbCtx& ctx, const Args& args) {
  return shots_answer(write_shot_thumb(ctx.conn, args.text("rel_path"), args.opt_text("thumb_rel_path")));
}

CmdResult db_shot_set_voice(DbCtx& ctx, const Args& args) {
  return shots_answer(write_shot_voice(ctx.conn, args.text("rel_path"), args.opt_text("voice_rel_path"),
                                       args.opt_integer("voice_ms")));
}

CmdResult db_shot_set_watermarks(DbCtx& ctx, const Args& args) {
  return shots_answer(write_shot_watermarks(ctx.conn, args.text("rel_path"), opt_json_arg(args, "wm_fixed"),
                                            opt_json_arg(args, "wm_applied")));
}

Result<ShotFolders> begin_shot_job(CallCtx& ctx, const std::string& project_id) {
  if (ctx.enqueued) log_queue_time(*ctx.app.case_db, *ctx.enqueued);
  CaseDb& case_db = *ctx.app.case_db;
  auto case_dir = TRY(case_db.current_case_dir());
  auto shots_dir = TRY(with_open_case(case_db, [&](Sqlite& db) { return project_screenshot_dir(db, project_id); }));
  return ShotFolders{std::move(case_dir), std::move(shots_dir)};
}

}  // namespace qm
