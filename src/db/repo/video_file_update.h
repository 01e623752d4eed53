#pragma once
// Updates of one physical file of a video, picked by its video and sequence number or by its
// row id, and finding a file by the path the page knows it by. Each takes the open connection
// from a caller that holds its lock.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "db/repo/video_repo.h"
#include "db/sqlite.h"

namespace qm {

//! The file of a video at a sequence number; none when there is no such row.
[[nodiscard]] Result<std::optional<VideoFile>> load_video_file(Sqlite& db, const std::string& video_id,
                                                               int64_t seq_index);

//! Writes the fields the patch carries into the file (nothing when it carries none) and
//! answers the row as stored; none when there is no such file.
[[nodiscard]] Result<std::optional<VideoFile>> video_file_patch_sql(Sqlite& db, const std::string& video_id,
                                                                    int64_t seq_index,
                                                                    const VideoFilePatch& patch);

//! Records the file's playback copy; a missing time stores NULL. None when there is no such file.
[[nodiscard]] Result<std::optional<VideoFile>> video_file_set_transcoded(
    Sqlite& db, const std::string& video_id, int64_t seq_index, const std::string& path, std::optional<int64_t> ms);

//! Overwrites the writable columns of the row with this id from a whole record (the record's
//! own id, video, sequence number and creation time are not used). None when no row has the id.
[[nodiscard]] Result<std::optional<VideoFile>> video_file_patch_by_id(Sqlite& db, int64_t file_id,
                                                                      const VideoFile& record);

struct Relocation {
  std::string new_path;
  std::string new_hash;
  int64_t new_size_bytes = 0;
  std::optional<int64_t> new_created_ms;
  std::optional<int64_t> new_modified_ms;
};

//! Points the file at a new source: its name, hash (taken now), size and times, and no
//! in-case copy. None when there is no such file.
[[nodiscard]] Result<std::optional<VideoFile>> video_file_relocate(Sqlite& db, const std::string& video_id,
                                                                   int64_t seq_index, const Relocation& to);

//! The id of the first file row (in table order) whose usable path is this path, "\" and "/"
//! counting as one; none when no row matches.
[[nodiscard]] Result<std::optional<int64_t>> video_file_id_by_path(Sqlite& db, const std::string& case_dir,
                                                                   const std::string& path);

}  // namespace qm
