#include "db/repo/project_repo.h"

#include "db/repo/case_paths.h"
#include "db/repo/json_fields.h"
#include "db/row_reader.h"
#include "platform/paths.h"

namespace qm {

namespace {

std::optional<std::string> opt_compact(const std::optional<json>& v) {
  return v ? std::optional(jf::compact(*v)) : std::nullopt;
}

}  // namespace

Result<Project> load_project_row(const Stmt& st) {
  RowReader r(st);
  Project p;
  p.id = r.text(0);
  p.case_id = r.text(1);
  p.name = r.text(2);
  p.current_video_id = r.text(3);
  p.work_dir = r.text(4);
  p.screenshot_dir = r.text(5);
  p.out_dir = r.text(6);
  p.scale_counter = r.integer(7);
  p.video_sort = r.json_value(8);
  p.setting = r.json_value(9);
  p.annotate = r.json_value(10);
  p.dedup = r.json_value(11);
  p.remark = r.text(12);
  p.created_ms = r.integer(13);
  p.updated_ms = r.integer(14);
  TRY(r.status());
  return p;
}

Result<std::optional<Project>> load_project(Sqlite& db, const std::string& id) {
  std::optional<Project> project;
  {
    auto st = TRY(db.prepare(std::string("SELECT ") + kProjectColumns + " FROM projects WHERE id=?1"));
    st.bind(1, id);
    auto row = TRY(st.step());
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
  const int64_t now = now_ms();
  {
    auto st = TRY(db.prepare(
        "INSERT INTO projects (id,case_id,name,current_video_id,work_dir,screenshot_dir,out_dir,scale_counter,"
        "video_sort,setting,annotate,dedup,remark,created_ms,updated_ms)\n"
        "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15)\n"
        "ON CONFLICT(id) DO UPDATE SET case_id=excluded.case_id,name=excluded.name,"
        "current_video_id=excluded.current_video_id,work_dir=excluded.work_dir,"
        "screenshot_dir=excluded.screenshot_dir,out_dir=excluded.out_dir,scale_counter=excluded.scale_counter,"
        "video_sort=excluded.video_sort,setting=excluded.setting,annotate=excluded.annotate,"
        "dedup=excluded.dedup,remark=excluded.remark,updated_ms=excluded.updated_ms"));
    st.bind(1, p.id).bind(2, p.case_id).bind(3, p.name).bind(4, p.current_video_id);
    st.bind(5, p.work_dir).bind(6, p.screenshot_dir).bind(7, p.out_dir).bind(8, p.scale_counter);
    st.bind(9, jf::compact(p.video_sort)).bind(10, jf::compact(p.setting));
    st.bind(11, jf::compact(p.annotate)).bind(12, jf::compact(p.dedup));
    st.bind(13, p.remark).bind(14, now).bind(15, now);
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
    auto st = TRY(db.prepare(
        "UPDATE projects SET name=COALESCE(?2, name),current_video_id=COALESCE(?3, current_video_id),"
        "work_dir=COALESCE(?4, work_dir),screenshot_dir=COALESCE(?5, screenshot_dir),"
        "out_dir=COALESCE(?6, out_dir),scale_counter=COALESCE(?7, scale_counter),"
        "video_sort=COALESCE(?8, video_sort),setting=COALESCE(?9, setting),annotate=COALESCE(?10, annotate),"
        "dedup=COALESCE(?11, dedup),remark=COALESCE(?12, remark),updated_ms=?13 WHERE id = ?1"));
    st.bind(1, id).bind(2, patch.name).bind(3, patch.current_video_id).bind(4, patch.work_dir);
    st.bind(5, patch.screenshot_dir).bind(6, patch.out_dir).bind(7, patch.scale_counter);
    st.bind(8, opt_compact(patch.video_sort)).bind(9, opt_compact(patch.setting));
    st.bind(10, opt_compact(patch.annotate)).bind(11, opt_compact(patch.dedup));
    st.bind(12, patch.remark).bind(13, now_ms());
    TRY(st.run());
  }
  if (db.changes() == 0) return fail_uncoded("项目不存在: " + id);
  auto stored = TRY(load_project(db, id));
  if (!stored) return fail_uncoded("项目不存在: " + id);
  return std::move(*stored);
}

}  // namespace qm
