/*
 * Finds, removes and renames the files that shot rows point to. A rename first collects a plan of
 * old and new paths from the rows, then renames on disk one file after another, and rewrites the
 * rows last. Finished renames are kept in a list, and a failure at either stage walks that list
 * backwards to restore the old names. Both removal and renaming go through a CaseFileGuard loaded
 * for the video's item and the shots concerned.
 */
#include "db/repo/shot_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "db/repo/case_file_guard.h"
#include "lib/app_error.h"  // now_ms
#include "platform/fs.h"
#include "platform/paths.h"

namespace qm {

namespace {

// Where the last component of a stored path begins ("/" and "\" both separate).
size_t name_start(std::string_view path) {
  const size_t sep = path.find_last_of("/\\");
  return sep == std::string_view::npos ? 0 : sep + 1;
}

// The path with its last component "{old_base}@rest" renamed to "{new_base}@rest"; none when
// the component does not begin with the old prefix.
std::optional<std::string> renamed(std::string_view path, std::string_view old_base, std::string_view new_base) {
  const size_t at = name_start(path);
  const std::string_view name = path.substr(at);
  if (!name.starts_with(old_base) || name.substr(old_base.size()).substr(0, 1) != "@") return std::nullopt;
  return std::string(path.substr(0, at)).append(new_base).append(name.substr(old_base.size()));
}

// One finished rename in two spellings: the first pair serves messages, the second is what the
// disk calls use, forwards and when undoing.
struct Rename {
  std::string from;  // as shown in texts: the stored path joined to the case folder
  std::string to;
  std::string real_from;  // in the folder resolved through its links
  std::string real_to;
};

// Renames without ever replacing a file; falls back to link and unlink where the file system
// has no such rename (both refuse a taken name).
int rename_noreplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Only these two codes mean that the no-replace rename is unavailable; any other, such as EEXIST
  // for a taken name, is the final answer.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  // At this point the file has both names. If the old one cannot be dropped, the new one is taken
  // away again, so that a failed call leaves the file under its old name.
  if (::unlink(from.c_str()) != 0) {
    const int err = errno;
    (void)::unlink(to.c_str());
    return err;
  }
  return 0;
}

// Takes the renames back, newest first, and answers the error to report. One that cannot be undone
// does not stop the rest; its path and reason are appended to the original error.
std::string undo_renames(const std::vector<Rename>& done, std::string error) {
  std::string failures;
  for (auto it = done.rbegin(); it != done.rend(); ++it) {
    if (int err = rename_noreplace(it->real_to, it->real_from); err != 0) {
      failures += "\n  回滚失败: " + it->to + " (" + os_error_text(err) + ")";
    }
  }
  if (failures.empty()) return error;
  return error + "\n回滚部分文件也失败，磁盘文件停在中间状态：" + failures;
}

// One file of the plan renamed on disk; the error text when it cannot be.
[[nodiscard]] Result<Rename> rename_one(const CaseFileGuard& guard, const std::string& from,
                                        const std::string& to) {
  const auto failed = [&](const std::string& why) {
    return fail_uncoded("重命名截图失败（可能文件被占用）: " + from + " → " + to + " (" + why + ")");
  };
  // The database names the file: it is renamed only as the case's rules allow.
  const auto real_from = guard.file(from);
  if (!real_from) return failed(real_from.error().detail);
  const auto name = last_component(to);
  if (!name) return failed("目标文件名无效");
  // The target folder is the resolved folder of the source, so the file changes its name but never
  // its folder; only the last component of the planned path is used.
  Rename r{from, to, *real_from, join_path(parent_path(*real_from).value_or(""), *name)};
  struct stat st{};
  // lstat does not follow links, so even a dangling link counts as a taken name. A file that
  // appears after this check is still caught by the no-replace rename, which answers EEXIST.
  if (::lstat(r.real_to.c_str(), &st) == 0) return fail_uncoded("目标文件已存在: " + to);
  if (int err = rename_noreplace(r.real_from, r.real_to); err != 0) {
    if (err == EEXIST) return fail_uncoded("目标文件已存在: " + to);
    return failed(os_error_text(err));
  }
  return r;
}

// An unset column stays unset, and a path without the old prefix is written back unchanged.
std::optional<std::string> renamed_column(const std::optional<std::string>& stored, std::string_view old_base,
                                          std::string_view new_base) {
  if (!stored) return std::nullopt;
  return renamed(*stored, old_base, new_base).value_or(*stored);
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a new prefix that contains the old one is not
  // replaced again: "a@" to "ba@" turns "a@1" into "ba@1" and ends. The text searched for must not
  // be empty; the callers' prefix has at least its "@".
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

[[nodiscard]] DbResult update_renamed_shots(Sqlite& db, const std::vector<Shot>& shots, std::string_view old_base,
                              std::string_view new_base) {
  Transaction tx(db);
  if (auto r = tx.begin(); !r) return r;
  const std::string old_prefix = std::string(old_base) + "@";
  const std::string new_prefix = std::string(new_base) + "@";
  // All rows share one transaction, since the caller renames every file back when any single
  // update fails.
  for (const Shot& s : shots) {
    auto st = TRY(db.prepare(
        "UPDATE shots SET rel_path=?2, thumb_rel_path=?3, voice_rel_path=?4, name=?5, updated_ms=?6 WHERE id=?1"));
    st.bind(1, s.id)
        .bind(2, renamed(s.rel_path, old_base, new_base).value_or(s.rel_path))
        .bind(3, renamed_column(s.thumb_rel_path, old_base, new_base))
        .bind(4, renamed_column(s.voice_rel_path, old_base, new_base))
        .bind(5, replace_all(s.name, old_prefix, new_prefix))
        .bind(6, now_ms());
    if (auto r = st.run(); !r) return r;
  }
  return tx.commit();
}

}  // namespace

std::vector<std::string> shot_file_paths(const std::string& case_dir, const Shot& shot) {
  std::vector<std::string> out;
  // The image path is wrapped in an optional only so that it fits one list with the two paths that
  // may be unset.
  for (const std::optional<std::string>& p : {std::optional(shot.rel_path), shot.thumb_rel_path, shot.voice_rel_path}) {
    if (p && !p->empty()) out.push_back(resolve_stored(case_dir, *p));
  }
  return out;
}

Result<CaseFileGuard> video_shots_guard(Sqlite& db, const std::string& case_dir,
                                        std::string_view video_id, const std::vector<Shot>& shots) {
  std::string item;
  {
    auto st = TRY(db.prepare("SELECT project_id FROM videos WHERE id=?1"));
    st.bind(1, std::string(video_id));
    auto row = TRY(st.step());
    // A video without a row leaves the item id empty, and the guard is then loaded with that.
    if (row) item = st.opt_text(0).value_or("");
  }
  std::vector<int64_t> ids;
  for (const Shot& s : shots) ids.push_back(s.id);
  return CaseFileGuard::load(db, case_dir, item, ids);
}

Result<int64_t> remove_video_shot_files(Sqlite& db, const std::string& case_dir,
                                        std::string_view video_id) {
  // The paths come from the shot rows, so this has to run while those rows still exist.
  auto shots = TRY(load_video_shots(db, video_id));
  auto guard = TRY(video_shots_guard(db, case_dir, video_id, shots));
  for (const Shot& s : shots) guard.remove(shot_file_paths(case_dir, s));
  return static_cast<int64_t>(shots.size());
}

Result<int64_t> rename_video_shots(Sqlite& db, const std::string& case_dir,
                                   std::string_view video_id, std::string_view old_base,
                                   std::string_view new_base) {
  // A base is only part of a file name. A separator in the new one would point the planned path
  // into another folder.
  for (std::string_view base : {old_base, new_base}) {
    if (base.find_first_of("/\\") != std::string_view::npos) {
      return fail_uncoded("文件名前缀不能包含路径分隔符: " + std::string(base));
    }
  }
  // An empty old base would match every name that begins with "@". Nothing to rename answers 0 and
  // is no failure.
  if (old_base.empty() || new_base.empty() || old_base == new_base) return 0;
  auto shots = TRY(load_video_shots(db, video_id));

  std::vector<Shot> matching;
  std::vector<std::pair<std::string, std::string>> plan;
  for (Shot& s : shots) {
    // The image name alone decides whether a shot takes part. Its thumbnail and voice file are
    // then judged one by one, and one named differently keeps its name.
    if (!renamed(s.rel_path, old_base, new_base)) continue;
    for (const std::string& path : shot_file_paths(case_dir, s)) {
      if (auto to = renamed(path, old_base, new_base)) plan.emplace_back(path, std::move(*to));
    }
    // The shot is moved out only after its paths have been read.
    matching.push_back(std::move(s));
  }
  if (matching.empty()) return 0;

  auto guard = TRY(video_shots_guard(db, case_dir, video_id, matching));
  std::vector<Rename> done;
  // The files go before the rows because a disk rename can be taken back one by one, while the
  // rows change together in the last step. Only finished renames enter the list, so an undo never
  // touches the file that failed.
  for (const auto& [from, to] : plan) {
    auto r = rename_one(guard, from, to);
    if (!r) return fail_uncoded(undo_renames(done, r.error().detail));
    done.push_back(std::move(*r));
  }
  if (auto r = update_renamed_shots(db, matching, old_base, new_base); !r) {
    return fail_uncoded(undo_renames(done, r.error().detail));
  }
  return static_cast<int64_t>(matching.size());
}

}  // namespace qm
