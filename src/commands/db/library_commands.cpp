/*
 * Hands case-folder commands to the library functions and turns their results into JSON. These
 * jobs take folders from their arguments and have no connection of their own; copying a folder and
 * archiving are also given the open case's database object. Copying a video into a case is the one
 * command whose steps are written out here.
 */
#include "commands/db/library_commands.h"

#include <sys/stat.h>

#include "commands/db/case_codec.h"
#include "db/case_copy.h"
#include "db/case_library.h"
#include "db/case_videos.h"
#include "ipc/app_state.h"
#include "platform/free_name.h"
#include "platform/fs.h"
#include "platform/paths.h"

namespace qm {

namespace {

// The element type selects the to_json overload from case_codec.h, and an empty vector gives [].
template <class T>
json list(const std::vector<T>& items) {
  json out = json::array();
  for (const auto& i : items) out.push_back(to_json(i));
  return out;
}

}  // namespace

CmdResult job_case_scan(CallCtx&, const Args& args) { return list(case_scan(args.text("root"))); }

CmdResult job_case_validate(CallCtx&, const Args& args) {
  TRY(case_validate(args.text("case_dir")));
  return json(nullptr);
}

CmdResult job_case_copy_setting(CallCtx&, const Args& args) {
  auto on = TRY(case_copy_setting(args.text("case_dir")));
  return json(on);
}

CmdResult job_copy_dir_recursive(CallCtx& ctx, const Args& args) {
  auto totals = TRY(copy_dir_recursive(args.text("src"), args.text("dst"), ctx.app.case_db.get()));
  return to_json(totals);
}

CmdResult job_case_fix_video_paths(CallCtx&, const Args& args) {
  auto changed = TRY(case_fix_video_paths(args.text("case_dir"), args.boolean("force")));
  return json(changed);
}

// The callback lets the archive ask during its work whether the caller still waits; it holds ctx
// by reference, so it must not be kept beyond this call.
CmdResult job_archive_case_with_videos(CallCtx& ctx, const Args& args) {
  auto r = TRY(archive_case_with_videos(args.text("src_case_dir"), args.text("dest_case_dir"),
                                    args.boolean("remove_source"), ctx.app.case_db.get(),
                                    [&ctx] { return ctx.still_awaited(); }));
  return to_json(r);
}

CmdResult job_list_case_videos(CallCtx&, const Args& args) {
  auto videos = TRY(list_case_videos(args.text("case_dir")));
  return list(videos);
}

CmdResult job_copy_video_into_case(CallCtx&, const Args& args) {
  const std::string& src = args.text("src");
  struct stat st{};
  // stat follows links, so a link to a regular file is accepted while a folder is refused. The
  // mode is read only after stat has succeeded.
  if (::stat(src.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return fail(app_error_with_params("FILE.NOT_FOUND", "源文件不存在: " + src, "path", src));
  }
  // Only the target name is made valid UTF-8; the source is still opened by its path as given. For
  // "/a/b.mp4" the name is "b.mp4".
  const std::string name = to_valid_utf8(last_component(src).value_or("视频.bin"));
  const std::string folder = join_path(args.text("case_dir"), "videos");
  if (auto r = create_dir_all(folder); !r) {
    return fail(app_error_with_params("DIR.CREATE_FAILED", os_error_text(r.error()), "path", folder));
  }
  // The name is only a wish, so the answer must be the path handed back, not folder and name
  // joined.
  auto copy = copy_to_free_name(src, folder, name);
  if (!copy) {
    return fail(app_error_with_params("FILE.COPY_FAILED", os_error_text(copy.error().err), "path", copy.error().path));
  }
  return json(*copy);
}

}  // namespace qm
