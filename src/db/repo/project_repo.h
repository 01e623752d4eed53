#pragma once
// Evidence items: one row of projects each, their three folders stored relative to the case
// folder, their page settings as JSON texts, and their videos.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/repo/video_repo.h"
#include "db/record.h"
#include "db/sqlite.h"
#include "lib/app_error.h"

namespace qm {

struct Project {
  std::string id, case_id, name, current_video_id, work_dir, screenshot_dir, out_dir;
  int64_t scale_counter = 1;
  json video_sort, setting, annotate, dedup;
  std::string remark;
  int64_t created_ms = 0;
  int64_t updated_ms = 0;
  std::vector<Video> videos;
};

//! The fields one change of an evidence item may carry; absent (or null) ones stay as stored.
struct ProjectPatch {
  std::optional<std::string> name, current_video_id, work_dir, screenshot_dir, out_dir;
  std::optional<int64_t> scale_counter;
  std::optional<json> video_sort, setting, annotate, dedup;
  std::optional<std::string> remark;
};

namespace rec {

//! An item's videos are checked with it but never read: a whole save does not write them.
template <>
struct Record<Project> {
  static constexpr std::string_view name = "Project";
  static constexpr std::string_view table = "projects";
  static constexpr auto fields = std::tuple{
      field(&Project::id, "id", "id"),
      field(&Project::case_id, "caseId", "case_id"),
      field(&Project::name, "name", "name"),
      field(&Project::current_video_id, "currentVideoId", "current_video_id"),
      field(&Project::work_dir, "workDir", "work_dir", kPath),
      field(&Project::screenshot_dir, "screenshotDir", "screenshot_dir", kPath),
      field(&Project::out_dir, "outDir", "out_dir", kPath),
      field(&Project::scale_counter, "scaleCounter", "scale_counter"),
      field(&Project::video_sort, "videoSort", "video_sort"),
      field(&Project::setting, "setting", "setting"),
      field(&Project::annotate, "annotate", "annotate"),
      field(&Project::dedup, "dedup", "dedup"),
      field(&Project::remark, "remark", "remark"),
      field(&Project::created_ms, "createdMs", "created_ms"),
      field(&Project::updated_ms, "updatedMs", "updated_ms"),
      field(&Project::videos, "videos", "", kCheckOnly),
  };
};

//! The columns of projects a change may write; updated_ms is the change's own.
template <>
struct Record<ProjectPatch> {
  static constexpr std::string_view name = "ProjectPatch";
  static constexpr std::string_view table = "projects";
  static constexpr auto fields = std::tuple{
      field(&ProjectPatch::name, "name", "name"),
      field(&ProjectPatch::current_video_id, "currentVideoId", "current_video_id"),
      field(&ProjectPatch::work_dir, "workDir", "work_dir", kPath),
      field(&ProjectPatch::screenshot_dir, "screenshotDir", "screenshot_dir", kPath),
      field(&ProjectPatch::out_dir, "outDir", "out_dir", kPath),
      field(&ProjectPatch::scale_counter, "scaleCounter", "scale_counter"),
      field(&ProjectPatch::video_sort, "videoSort", "video_sort"),
      field(&ProjectPatch::setting, "setting", "setting"),
      field(&ProjectPatch::annotate, "annotate", "annotate"),
      field(&ProjectPatch::dedup, "dedup", "dedup"),
      field(&ProjectPatch::remark, "remark", "remark"),
  };
};

}  // namespace rec

//! The column list every project read selects, in the order load_project_row expects.
const std::string& project_columns();

//! A row selected with project_columns(), with empty videos.
[[nodiscard]] Result<Project> load_project_row(const Stmt& st);
//! One item by id with its videos and its folders as stored; none when no row has the id.
[[nodiscard]] Result<std::optional<Project>> load_project(Sqlite& db, const std::string& id);

//! A stored path made usable: empty stays empty, absolute stays as it is, relative is joined
//! to base with "/" ("\" in it read as "/").
std::string resolve_case_path(const std::string& base, std::string_view stored);
//! The item with its three folders resolved against the case folder.
Project resolve_project_dirs(const std::string& case_dir, Project p);
//! The stored form of a folder: the part below the case folder with "/" separators when the
//! path lies strictly below it (compared component by component), else the text as sent.
std::string case_relative_path(const std::string& case_dir, const std::string& path);

//! Inserts or replaces the item (not its videos) and answers it re-read, folders as stored.
[[nodiscard]] Result<Project> save_project(Sqlite& db, const std::string& case_dir, Project p);
//! Writes only the given fields and updated_ms; answers the item re-read, folders as stored.
[[nodiscard]] Result<Project> patch_project(Sqlite& db, const std::string& case_dir,
                                            const std::string& id, ProjectPatch patch);

}  // namespace qm
