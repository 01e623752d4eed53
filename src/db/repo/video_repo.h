#pragma once
// Videos and image sets of an evidence item and their physical files: the records as the page
// sends and receives them (their JSON form is commands/db/case_codec), their rows, and the reads other parts of the case share.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.h"
#include "lib/app_error.h"

namespace qm {

struct VideoFile {
  int64_t id = 0;
  std::string video_id;
  int64_t seq_index = 0;
  std::string file_name;
  std::string origin_filepath;
  std::string in_case_file_name;
  std::optional<int64_t> size_bytes;
  std::string hash;
  std::optional<int64_t> hash_ms;
  std::string creation_time;
  std::optional<int64_t> modified_ms;
  std::optional<int64_t> file_created_ms;
  std::string location;
  std::string embedded_location;
  std::optional<double> duration;
  std::optional<double> bitrate;
  std::optional<int64_t> width;
  std::optional<int64_t> height;
  std::string codec;
  std::string container;
  std::string suggested_processing;
  std::string actual_processing;
  std::string transcoded_path;
  std::optional<int64_t> transcoded_ms;
  int64_t created_ms = 0;
};

struct Video {
  std::string id;
  std::string project_id;
  std::string kind = "video";
  int64_t sort_seq = 0;
  std::string name;
  std::string meaning;
  std::string aspect_ratio;
  std::string resolution;
  double position = 0;
  bool done = false;
  int64_t added_ms = 0;
  std::vector<VideoFile> files;
};

//! The fields a partial update of one file may carry; absent fields stay as stored.
struct VideoFilePatch {
  std::optional<int64_t> size_bytes;
  std::optional<std::string> hash;
  std::optional<int64_t> hash_ms;
  std::optional<std::string> creation_time;
  std::optional<int64_t> modified_ms;
  std::optional<int64_t> file_created_ms;
  std::optional<std::string> location;
  std::optional<std::string> embedded_location;
  std::optional<double> duration;
  std::optional<double> bitrate;
  std::optional<int64_t> width;
  std::optional<int64_t> height;
  std::optional<std::string> codec;
  std::optional<std::string> container;
  std::optional<std::string> suggested_processing;
  std::optional<std::string> actual_processing;
  std::optional<std::string> origin_filepath;
  std::optional<std::string> in_case_file_name;
  std::optional<std::string> transcoded_path;
  std::optional<int64_t> transcoded_ms;
};

//! The column lists the readers below expect, in their order.
inline constexpr const char* kVideoColumns =
    "id,project_id,COALESCE(kind,'video'),sort_seq,name,meaning,aspect_ratio,resolution,position,done,added_ms";
inline constexpr const char* kVideoFileColumns =
    "id,video_id,seq_index,file_name,size_bytes,hash,hash_ms,creation_time,file_created_ms,location,"
    "embedded_location,duration,bitrate,width,height,codec,container,suggested_processing,actual_processing,"
    "origin_filepath,in_case_file_name,created_ms,modified_ms,transcoded_path,transcoded_ms";

//! A row selected with kVideoColumns, with empty files.
[[nodiscard]] Result<Video> video_from_row(const Stmt& st);
//! A row selected with kVideoFileColumns.
[[nodiscard]] Result<VideoFile> video_file_from_row(const Stmt& st);

//! The item's videos by sort_seq, each with its files by seq_index; the first error ends it.
[[nodiscard]] Result<std::vector<Video>> load_project_videos(Sqlite& db, const std::string& project_id);
//! One video with its files; none when no row has the id.
[[nodiscard]] Result<std::optional<Video>> load_video(Sqlite& db, const std::string& video_id);
//! The number of file rows of a video.
[[nodiscard]] Result<int64_t> video_file_count(Sqlite& db, const std::string& video_id);

//! The usable path of a file: with the case copying videos and a non-blank in-case name, the
//! copy in "<case>/videos"; otherwise origin_filepath as stored.
std::string effective_video_path(const std::string& case_dir, const std::string& origin_filepath,
                                 const std::string& in_case_file_name, bool copies);
//! "<case>/videos" when it is a folder, else the legacy "<case>/原始视频" when that is, else
//! "<case>/videos". Creates nothing.
std::string originals_dir(const std::string& case_dir);

}  // namespace qm
