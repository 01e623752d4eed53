/*
 * Answers the video commands of a case by unpacking arguments, calling one repository function on
 * the connection and shaping its result as a reply. Replies take three forms: the record itself,
 * null, or an array of small arrays. Two helpers turn "nothing matched" into a failure that names
 * the missing video or file. Relocating a file is the exception in its flow, because it starts as
 * a job that looks at the disk and then hands a database step to the connection.
 */
#include "commands/db/video_commands.h"

#include <sys/stat.h>

#include "commands/db/case_codec.h"
#include "db/repo/video_file_update.h"
#include "db/repo/video_marks.h"
#include "db/repo/video_write.h"
#include "ipc/job.h"
#include "ipc/app_state.h"

namespace qm {

namespace {

std::string missing_video(const std::string& id) { return "视频不存在: " + id; }

std::string missing_file(const std::string& video_id, int64_t seq_index) {
  return "视频文件不存在 video_id=" + video_id + " seq_index=" + std::to_string(seq_index);
}

// A field update that answers the video read back; a missing video fails.
[[nodiscard]] CmdResult read_back(DbCtx& ctx, const std::string& id, Result<int64_t> changed) {
  // The error must be ruled out first, since the count can be read only from a successful result.
  if (!changed) return fail(changed.error());
  // Zero changed rows means that no video has this id, so it fails here and nothing is loaded.
  if (*changed == 0) return fail_text(missing_video(id));
  auto v = TRY(load_video(ctx.conn, id));
  // The load has its own "not found" outcome, so the optional is tested before it is dereferenced
  // even though the update matched a row.
  if (!v) return fail_text(missing_video(id));
  return to_json(*v);
}

// Separates three outcomes: a repository error is passed on, an empty optional fails with the
// caller's text, and a file is written as JSON. Callers build the missing text up front, so it
// exists even when it goes unused.
[[nodiscard]] CmdResult file_reply(Result<std::optional<VideoFile>> r, const std::string& missing) {
  if (!r) return fail(r.error());
  if (!*r) return fail_text(missing);
  return to_json(**r);
}

// The database half of a relocation, which job_video_file_relocate runs once the new path has
// passed its check. It takes hash, size and times from the arguments as given and does not look at
// the disk.
[[nodiscard]] CmdResult db_video_file_relocate(DbCtx& ctx, const Args& args) {
  const std::string& video_id = args.text("video_id");
  const int64_t seq = args.integer("seq_index");
  const Relocation to{args.text("new_path"), args.text("new_hash"), args.integer("new_size_bytes"),
                      args.opt_integer("new_created_ms"), args.opt_integer("new_modified_ms")};
  return file_reply(video_file_relocate(ctx.conn, video_id, seq, to), missing_file(video_id, seq));
}

}  // namespace

CmdResult db_video_add(DbCtx& ctx, const Args& args) {
  // The JSON is parsed in full before the repository is called, so a malformed video fails with
  // nothing stored.
  auto video = TRY(uncoded(video_from_json(args.raw("video"))));
  auto stored = TRY(video_add(ctx.conn, ctx.case_dir, args.text("project_id"), video));
  return to_json(stored);
}

CmdResult db_video_remove(DbCtx& ctx, const Args& args) {
  TRY(video_remove(ctx.conn, ctx.case_dir, args.text("video_id")));
  return json(nullptr);
}

CmdResult db_video_rename(DbCtx& ctx, const Args& args) {
  const std::string& id = args.text("video_id");
  return read_back(ctx, id, video_set_text(ctx.conn, id, args.text("name")));
}

CmdResult db_video_set_name(DbCtx& ctx, const Args& args) {
  // The count of changed rows is dropped, which is why an unknown id is no failure here, while the
  // rename above turns a count of 0 into one.
  TRY(video_set_text(ctx.conn, args.text("video_id"), args.text("name")));
  return json(nullptr);
}

CmdResult db_video_set_position(DbCtx& ctx, const Args& args) {
  const std::string& id = args.text("video_id");
  return read_back(ctx, id, video_set_position(ctx.conn, id, args.number("position")));
}

CmdResult db_video_set_done(DbCtx& ctx, const Args& args) {
  const std::string& id = args.text("video_id");
  return read_back(ctx, id, video_set_done(ctx.conn, id, args.boolean("done")));
}

CmdResult db_video_reorder(DbCtx& ctx, const Args& args) {
  TRY(video_reorder(ctx.conn, args.text("project_id"), args.texts("video_ids")));
  return json(nullptr);
}

CmdResult db_video_file_set(DbCtx& ctx, const Args& args) {
  auto patch = TRY(uncoded(video_file_patch_from_json(args.raw("patch"))));
  const std::string& video_id = args.text("video_id");
  const int64_t seq = args.integer("seq_index");
  return file_reply(video_file_patch_sql(ctx.conn, video_id, seq, patch), missing_file(video_id, seq));
}

CmdResult db_video_file_set_transcoded(DbCtx& ctx, const Args& args) {
  const std::string& video_id = args.text("video_id");
  const int64_t seq = args.integer("seq_index");
  return file_reply(video_file_set_transcoded(ctx.conn, video_id, seq, args.text("transcoded_path"),
                                              args.opt_integer("transcoded_ms")),
                    missing_file(video_id, seq));
}

CmdResult db_video_file_patch(DbCtx& ctx, const Args& args) {
  // Unlike video_file_set, this reads the "patch" argument as a whole VideoFile and finds the row
  // by its file id, not by video and sequence index.
  auto record = TRY(uncoded(video_file_from_json(args.raw("patch"))));
  const int64_t id = args.integer("file_id");
  return file_reply(video_file_patch_by_id(ctx.conn, id, record), "视频文件 " + std::to_string(id) + " 不存在");
}

CmdResult job_video_file_relocate(CallCtx& ctx, const Args& args) {
  const std::string& path = args.text("new_path");
  struct stat st{};
  // stat follows symbolic links, so a link to a regular file passes while a directory or a missing
  // path fails. Doing this first keeps a slow disk from holding up the connection.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return fail_text("新路径不是文件: " + path);
  return run_db_course(ctx.app, *ctx.app.case_db, ctx.enqueued, db_video_file_relocate, args);
}

CmdResult db_video_file_id_by_path(DbCtx& ctx, const Args& args) {
  auto id = TRY(video_file_id_by_path(ctx.conn, ctx.case_dir, args.text("path")));
  // A path that matches no file is a normal answer, null, and not a failure.
  return id ? json(*id) : json(nullptr);
}

CmdResult db_video_categories(DbCtx& ctx, const Args& args) {
  auto pairs = TRY(video_categories(ctx.conn, args.text("project_id")));
  json out = json::array();
  // The pair of video "v1" and tag 3 becomes ["v1", 3]; a project without pairs gives an empty
  // array.
  for (const auto& [video, tag] : pairs) out.push_back(json::array({video, tag}));
  return out;
}

CmdResult db_video_categories_set(DbCtx& ctx, const Args& args) {
  TRY(video_categories_set(ctx.conn, args.text("video_id"), args.integers("tag_ids")));
  return json(nullptr);
}

CmdResult db_video_trust_list(DbCtx& ctx, const Args& args) {
  auto marks = TRY(video_trust_list(ctx.conn, args.text("project_id")));
  json out = json::array();
  for (const auto& [file, name, value] : marks) out.push_back(json::array({file, name, value}));
  return out;
}

CmdResult db_video_trust_set(DbCtx& ctx, const Args& args) {
  TRY(video_trust_set(ctx.conn, args.integer("file_id"), args.text("name"), args.text("value")));
  return json(nullptr);
}

}  // namespace qm
