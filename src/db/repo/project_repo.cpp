/*
 * Reads and writes evidence items, turning their three folders between a stored form relative to
 * the case folder and a usable path. A save or patch first shortens the folders, writes the row
 * and then reads the item back through load_project, so the caller gets what the database holds,
 * videos included. Loading leaves the folders as stored; resolve_project_dirs is the separate step
 * that makes them usable.
 */
#include "db/repo/project_repo.h"

#include "db/record_rows.h"
#include "db/repo/case_paths.h"
#include "platform/paths.h"

namespace qm {

const std::string& project_columns() {
  static const std::string cols = rec::select_list<Project>("");
  return cols;
}

Result<Project> load_project_row(const Stmt& st) { return rec::from_row<Project>(st); }

Result<std::optional<Project>> load_project(Sqlite& db, const std::string& id) {
  std::optional<Project> project;
  {
    auto st = TRY(db.prepare("SELECT " + project_columns() + " FROM projects WHERE id=?1"));
    st.bind(1, id);
    auto row = TRY(st.step());
    // No row is an empty answer, not an error; the callers below turn it into their own failure
    // text.
    if (!row) return std::optional<Project>();
    auto p = TRY(load_project_row(st));
    project = std::move(p);
  }
  auto videos = TRY(load_project_videos(db, id));
  project->videos = std::move(videos);
  return project;
}

std::string resolve_case_path(const std::string& base, std::string_view stored) {
  return to_valid_utf8(resolve_stored(base, stored));
}

Project resolve_project_dirs(const std::string& case_dir, Project p) {
  p.work_dir = resolve_case_path(case_dir, p.work_dir);
  p.screenshot_dir = resolve_case_path(case_dir, p.screenshot_dir);
  p.out_dir = resolve_case_path(case_dir, p.out_dir);
  return p;
}

std::string case_relative_path(const std::string& case_dir, const std::string& path) {
  if (path.empty()) return path;
  const auto outer = path_components(case_dir);
  const auto inner = path_components(path);
  // With case folder "/c/a", "/c/a/x/y" becomes "x/y". "/c/ab/x" is returned as sent because "ab"
  // and "a" are different components, and so is "/c/a" itself, which is not strictly inside.
  if (outer.empty() || !strictly_inside(outer, inner)) return path;
  std::string rest;
  for (size_t i = outer.size(); i < inner.size(); ++i) {
    if (!rest.empty()) rest += '/';
    rest += inner[i];
  }
  return rest;
}

Result<Project> save_project(Sqlite& db, const std::string& case_dir, Project p) {
  p.work_dir = case_relative_path(case_dir, p.work_dir);
  p.screenshot_dir = case_relative_path(case_dir, p.screenshot_dir);
  p.out_dir = case_relative_path(case_dir, p.out_dir);
  // The creation time set here counts only for a new row, which is one reason the item is re-read
  // below.
  p.created_ms = p.updated_ms = now_ms();
  {
    // A stored item keeps its creation time.
    static const std::string sql = rec::upsert_sql<Project>("id", {"id", "created_ms"});
    auto st = TRY(db.prepare(sql));
    rec::bind_saved(st, p);
    TRY(st.run());
  }
  auto stored = TRY(load_project(db, p.id));
  if (!stored) return fail_uncoded(std::string("项目保存后读取失败"));
  return std::move(*stored);
}

Result<Project> patch_project(Sqlite& db, const std::string& case_dir,
                              const std::string& id, ProjectPatch patch) {
  for (auto* dir : {&patch.work_dir, &patch.screenshot_dir, &patch.out_dir}) {
    if (*dir) **dir = case_relative_path(case_dir, **dir);
  }
  {
    static const std::string sql = rec::patch_sql<ProjectPatch>("updated_ms", "id");
    auto st = TRY(db.prepare(sql));
    const int stamp = rec::bind_saved(st, patch);
    // The patch's fields take the first parameters; the time stamp and then the id follow at the
    // next two numbers.
    st.bind(stamp, now_ms()).bind(stamp + 1, id);
    TRY(st.run());
  }
  // The update matches by id alone, so zero changed rows means that no such item exists.
  if (db.changes() == 0) return fail_uncoded("项目不存在: " + id);
  auto stored = TRY(load_project(db, id));
  if (!stored) return fail_uncoded("项目不存在: " + id);
  return std::move(*stored);
}

}  // namespace qm
