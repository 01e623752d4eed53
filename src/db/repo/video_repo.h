#pragma once
// Videos and image sets of an evidence item and their physical files: the records as the page
// sends and receives them (their JSON form is commands/db/case_codec), their rows, and the reads other parts of the case share.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/record.h"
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

namespace rec {

//! A file row; its id is the table's own.
template <>
struct Record<VideoFile> {
  static constexpr std::string_view name = "VideoFile";
  static constexpr std::string_view table = "video_files";
  static constexpr auto fields = std::tuple{
      field(&VideoFile::id, "id", "id", kReadOnly).at(0),
      field(&VideoFile::video_id, "videoId", "video_id").at(1),
      field(&VideoFile::seq_index, "seqIndex", "seq_index").at(2),
      field(&VideoFile::file_name, "fileName", "file_name").at(3),
      field(&VideoFile::origin_filepath, "originFilepath", "origin_filepath", kPath).at(19),
      field(&VideoFile::in_case_file_name, "inCaseFileName", "in_case_file_name", kPath).at(20),
      field(&VideoFile::size_bytes, "sizeBytes", "size_bytes").at(4),
      field(&VideoFile::hash, "hash", "hash").at(5),
      field(&VideoFile::hash_ms, "hashMs", "hash_ms").at(6),
      field(&VideoFile::creation_time, "creationTime", "creation_time").at(7),
      field(&VideoFile::modified_ms, "modifiedMs", "modified_ms").at(22),
      field(&VideoFile::file_created_ms, "fileCreatedMs", "file_created_ms").at(8),
      field(&VideoFile::location, "location", "location").at(9),
      field(&VideoFile::embedded_location, "embeddedLocation", "embedded_location").at(10),
      field(&VideoFile::duration, "duration", "duration").at(11),
      field(&VideoFile::bitrate, "bitrate", "bitrate").at(12),
      field(&VideoFile::width, "width", "width").at(13),
      field(&VideoFile::height, "height", "height").at(14),
      field(&VideoFile::codec, "codec", "codec").at(15),
      field(&VideoFile::container, "container", "container").at(16),
      field(&VideoFile::suggested_processing, "suggestedProcessing", "suggested_processing").at(17),
      field(&VideoFile::actual_processing, "actualProcessing", "actual_processing").at(18),
      field(&VideoFile::transcoded_path, "transcodedPath", "transcoded_path", kPath).at(23),
      field(&VideoFile::transcoded_ms, "transcodedMs", "transcoded_ms").at(24),
      field(&VideoFile::created_ms, "createdMs", "created_ms").at(21),
  };
};

//! A video row; its files are rows of their own, read and written beside it.
template <>
struct Record<Video> {
  static constexpr std::string_view name = "Video";
  static constexpr std::string_view table = "videos";
  static constexpr auto fields = std::tuple{
      field(&Video::id, "id", "id"),
      field(&Video::project_id, "projectId", "project_id"),
      field(&Video::kind, "kind", "kind", kDefaulted),
      field(&Video::sort_seq, "sortSeq", "sort_seq"),
      field(&Video::name, "name", "name"),
      field(&Video::meaning, "meaning", "meaning"),
      field(&Video::aspect_ratio, "aspectRatio", "aspect_ratio"),
      field(&Video::resolution, "resolution", "resolution"),
      field(&Video::position, "position", "position"),
      field(&Video::done, "done", "done"),
      field(&Video::added_ms, "addedMs", "added_ms"),
      field(&Video::files, "files"),
  };
};

template <>
struct Record<VideoFilePatch> {
  static constexpr std::string_view name = "VideoFilePatch";
  static constexpr std::string_view table = "";
  static constexpr auto fields = std::tuple{
      field(&VideoFilePatch::size_bytes, "sizeBytes"),
      field(&VideoFilePatch::hash, "hash"),
      field(&VideoFilePatch::hash_ms, "hashMs"),
      field(&VideoFilePatch::creation_time, "creationTime"),
      field(&VideoFilePatch::modified_ms, "modifiedMs"),
      field(&VideoFilePatch::file_created_ms, "fileCreatedMs"),
      field(&VideoFilePatch::location, "location"),
      field(&VideoFilePatch::embedded_location, "embeddedLocation"),
      field(&VideoFilePatch::duration, "duration"),
      field(&VideoFilePatch::bitrate, "bitrate"),
      field(&VideoFilePatch::width, "width"),
      field(&VideoFilePatch::height, "height"),
      field(&VideoFilePatch::codec, "codec"),
      field(&VideoFilePatch::container, "container"),
      field(&VideoFilePatch::suggested_processing, "suggestedProcessing"),
      field(&VideoFilePatch::actual_processing, "actualProcessing"),
      field(&VideoFilePatch::origin_filepath, "originFilepath", "", kPath),
      field(&VideoFilePatch::in_case_file_name, "inCaseFileName", "", kPath),
      field(&VideoFilePatch::transcoded_path, "transcodedPath", "", kPath),
      field(&VideoFilePatch::transcoded_ms, "transcodedMs"),
  };
};

}  // namespace rec

//! The column lists the readers below expect, in their order (from the descriptions above).
const std::string& video_columns();
const std::string& video_file_columns();

//! A row selected with video_columns(), with empty files.
[[nodiscard]] Result<Video> video_from_row(const Stmt& st);
//! A row selected with video_file_columns().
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
