/*
 * Builds the select list and the row reader of a type from the same record description, so column
 * order and reading order stay in step. Loading runs in two stages: the video rows first, then a
 * prepared files statement that is bound anew for each video. The path helpers at the end decide
 * where a file is looked for.
 */
#include "db/repo/video_repo.h"

#include <sys/stat.h>

#include "db/record_rows.h"
#include "lib/text.h"
#include "platform/paths.h"
#include "platform/fs.h"

namespace qm {

const std::string& video_columns() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  static const std::string cols = rec::select_list<Video>("");
  return cols;
}

const std::string& video_file_columns() {
  static const std::string cols = rec::select_list<VideoFile>("");
  return cols;
}

Result<Video> video_from_row(const Stmt& st) { return rec::from_row<Video>(st); }

Result<VideoFile> video_file_from_row(const Stmt& st) { return rec::from_row<VideoFile>(st); }

namespace {

const std::string& files_of_video_sql() {
  static const std::string sql =
      "SELECT " + video_file_columns() + " FROM video_files WHERE video_id=?1 ORDER BY seq_index";
  return sql;
}

// Runs the prepared files statement for one video.
[[nodiscard]] DbResult load_files(Stmt& st, Video& v) {
  // SQLite refuses new bindings on a statement that has been stepped and not reset, and this one
  // is shared between videos. Files are appended, so v.files must come in empty.
  st.reset();
  st.bind(1, v.id);
  return st.each([&](Stmt&) -> DbResult {
    auto f = TRY(video_file_from_row(st));
    v.files.push_back(std::move(f));
    return {};
  });
}

}  // namespace

Result<std::vector<Video>> load_project_videos(Sqlite& db, const std::string& project_id) {
  std::vector<Video> videos;
  {
    auto st = TRY(db.prepare("SELECT " + video_columns() + " FROM videos WHERE project_id=?1 ORDER BY sort_seq"));
    st.bind(1, project_id);
    TRY(st.each([&](Stmt&) -> DbResult {
      auto v = TRY(video_from_row(st));
      videos.push_back(std::move(v));
      return {};
    }));
  }
  if (videos.empty()) return videos;
  auto files = TRY(db.prepare(files_of_video_sql()));
  for (auto& v : videos) {
    TRY(load_files(files, v));
  }
  return videos;
}

Result<std::optional<Video>> load_video(Sqlite& db, const std::string& video_id) {
  std::optional<Video> video;
  {
    auto st = TRY(db.prepare("SELECT " + video_columns() + " FROM videos WHERE id=?1"));
    st.bind(1, video_id);
    auto row = TRY(st.step());
    if (!row) return std::optional<Video>();
    video = TRY(video_from_row(st));
  }
  auto files = TRY(db.prepare(files_of_video_sql()));
  TRY(load_files(files, *video));
  return video;
}

Result<int64_t> video_file_count(Sqlite& db, const std::string& video_id) {
  auto st = TRY(db.prepare("SELECT COUNT(*) FROM video_files WHERE video_id=?1"));
  st.bind(1, video_id);
  // COUNT(*) yields one row even for an unknown video, which gives 0, so the step needs no check
  // for a missing row.
  TRY(st.step());
  return st.get_int(0);
}

std::string effective_video_path(const std::string& case_dir, const std::string& origin_filepath,
                                 const std::string& in_case_file_name, bool copies) {
  // The choice rests on the flag and the name alone; the disk is not asked, so the result may name
  // a file that is missing.
  if (copies && !is_blank(in_case_file_name)) {
    return to_valid_utf8(join_path(join_path(case_dir, "videos"), in_case_file_name));
  }
  return origin_filepath;
}

std::string originals_dir(const std::string& case_dir) {
  std::string videos = join_path(case_dir, "videos");
  if (is_dir(videos)) return videos;
  std::string legacy = join_path(case_dir, "原始视频");
  if (is_dir(legacy)) return legacy;
  return videos;
}

}  // namespace qm
