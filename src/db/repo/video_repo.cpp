#include "db/repo/video_repo.h"

#include <sys/stat.h>

#include "db/row_reader.h"
#include "lib/text.h"
#include "platform/paths.h"
#include "platform/fs.h"

namespace qm {

namespace {


}  // namespace

Result<Video> video_from_row(const Stmt& st) {
  RowReader r(st);
  Video v;
  v.id = r.text(0);
  v.project_id = r.text(1);
  v.kind = r.text(2);
  v.sort_seq = r.integer(3);
  v.name = r.text(4);
  v.meaning = r.text(5);
  v.aspect_ratio = r.text(6);
  v.resolution = r.text(7);
  v.position = r.real(8);
  v.done = r.flag(9);
  v.added_ms = r.integer(10);
  TRY(r.status());
  return v;
}

Result<VideoFile> video_file_from_row(const Stmt& st) {
  RowReader r(st);
  VideoFile f;
  f.id = r.integer(0);
  f.video_id = r.text(1);
  f.seq_index = r.integer(2);
  f.file_name = r.text(3);
  f.size_bytes = r.opt_int(4);
  f.hash = r.text(5);
  f.hash_ms = r.opt_int(6);
  f.creation_time = r.text(7);
  f.file_created_ms = r.opt_int(8);
  f.location = r.text(9);
  f.embedded_location = r.text(10);
  f.duration = r.opt_real(11);
  f.bitrate = r.opt_real(12);
  f.width = r.opt_int(13);
  f.height = r.opt_int(14);
  f.codec = r.text(15);
  f.container = r.text(16);
  f.suggested_processing = r.text(17);
  f.actual_processing = r.text(18);
  f.origin_filepath = r.text(19);
  f.in_case_file_name = r.text(20);
  f.created_ms = r.integer(21);
  f.modified_ms = r.opt_int(22);
  f.transcoded_path = r.text(23);
  f.transcoded_ms = r.opt_int(24);
  TRY(r.status());
  return f;
}

namespace {

constexpr const char* kFilesOfVideo =
    "SELECT id,video_id,seq_index,file_name,size_bytes,hash,hash_ms,creation_time,file_created_ms,location,"
    "embedded_location,duration,bitrate,width,height,codec,container,suggested_processing,actual_processing,"
    "origin_filepath,in_case_file_name,created_ms,modified_ms,transcoded_path,transcoded_ms "
    "FROM video_files WHERE video_id=?1 ORDER BY seq_index";

// Runs the prepared files statement for one video.
[[nodiscard]] DbResult load_files(Stmt& st, Video& v) {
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
    auto st = TRY(db.prepare(
        "SELECT id,project_id,COALESCE(kind,'video'),sort_seq,name,meaning,aspect_ratio,resolution,position,done,"
        "added_ms FROM videos WHERE project_id=?1 ORDER BY sort_seq"));
    st.bind(1, project_id);
    TRY(st.each([&](Stmt&) -> DbResult {
      auto v = TRY(video_from_row(st));
      videos.push_back(std::move(v));
      return {};
    }));
  }
  if (videos.empty()) return videos;
  auto files = TRY(db.prepare(kFilesOfVideo));
  for (auto& v : videos) {
    TRY(load_files(files, v));
  }
  return videos;
}

Result<std::optional<Video>> load_video(Sqlite& db, const std::string& video_id) {
  std::optional<Video> video;
  {
    auto st = TRY(db.prepare(
      "SELECT id,project_id,COALESCE(kind,'video'),sort_seq,name,meaning,aspect_ratio,resolution,position,done,"
      "added_ms FROM videos WHERE id=?1"));
    st.bind(1, video_id);
    auto row = TRY(st.step());
    if (!row) return std::optional<Video>();
    auto v = TRY(video_from_row(st));
    video = std::move(v);
  }
  auto files = TRY(db.prepare(kFilesOfVideo));
  TRY(load_files(files, *video));
  return video;
}

Result<int64_t> video_file_count(Sqlite& db, const std::string& video_id) {
  auto st = TRY(db.prepare("SELECT COUNT(*) FROM video_files WHERE video_id=?1"));
  st.bind(1, video_id);
  TRY(st.step());
  return st.get_int(0);
}

std::string effective_video_path(const std::string& case_dir, const std::string& origin_filepath,
                                 const std::string& in_case_file_name, bool copies) {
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
