#pragma once
// Shots: one row of `shots` per screenshot image of an evidence item, keyed by its path below
// the case folder, and the reads every shot command shares. Each function takes the open
// connection from a caller that holds its lock and answers the database's text on failure.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/record.h"
#include "db/sqlite.h"

namespace qm {

//! A shot as stored, with the three values its row's joins give.
struct Shot {
  int64_t id = 0;
  int64_t file_id = 0;
  std::string rel_path;
  std::optional<std::string> thumb_rel_path;
  std::string name;
  std::optional<double> time_secs;
  std::optional<std::string> voice_rel_path;
  std::optional<int64_t> voice_ms;
  //! The page's settings of the shot as stored: compact JSON text, none for NULL.
  std::optional<std::string> layout;
  std::optional<std::string> wm_fixed;
  std::optional<std::string> wm_applied;
  int64_t created_ms = 0;
  int64_t updated_ms = 0;
  int64_t featured = 0;
  std::string focus_purpose;
  std::string focus_note;
  //! The name of the video the shot's file belongs to, or the file's name when that is empty.
  std::string video_name;
  //! The id of that video; empty when the file names none.
  std::string video_id;
  //! time_secs plus the durations of the video's earlier files.
  double logical_time = 0;
};

namespace rec {

//! The shot's description: its JSON keys in the page's order and its columns with their
//! places in the select list. The last three are read from the joins; featured and the focus
//! are written by their own commands.
template <>
struct Record<Shot> {
  static constexpr std::string_view name = "Shot";
  static constexpr std::string_view table = "shots";
  static constexpr auto fields = std::tuple{
      field(&Shot::id, "id", "id", kReadOnly).at(0),
      field(&Shot::file_id, "fileId", "file_id").at(1),
      field(&Shot::rel_path, "relPath", "rel_path", kPath).at(2),
      field(&Shot::thumb_rel_path, "thumbRelPath", "thumb_rel_path", kPath).at(3),
      field(&Shot::name, "name", "name").at(7),
      field(&Shot::time_secs, "timeSecs", "time_secs").at(6),
      field(&Shot::voice_rel_path, "voiceRelPath", "voice_rel_path", kPath).at(4),
      field(&Shot::voice_ms, "voiceMs", "voice_ms").at(5),
      field(&Shot::layout, "layout", "layout", kJsonText).at(8),
      field(&Shot::wm_fixed, "wmFixed", "wm_fixed", kJsonText).at(9),
      field(&Shot::wm_applied, "wmApplied", "wm_applied", kJsonText).at(10),
      field(&Shot::created_ms, "createdMs", "created_ms").at(11),
      field(&Shot::updated_ms, "updatedMs", "updated_ms").at(12),
      field(&Shot::featured, "featured", "featured", kReadOnly).at(13),
      field(&Shot::focus_purpose, "focusPurpose", "focus_purpose", kReadOnly).at(14),
      field(&Shot::focus_note, "focusNote", "focus_note", kReadOnly).at(15),
      field(&Shot::video_name, "videoName",
            "(SELECT COALESCE(NULLIF(v2.name,''), vf2.file_name) FROM video_files vf2 JOIN videos v2 ON "
            "v2.id=vf2.video_id WHERE vf2.id=shots.file_id) AS video_name",
            kReadOnly).at(16),
      field(&Shot::video_id, "videoId",
            "COALESCE((SELECT video_id FROM video_files WHERE id=shots.file_id),'') AS video_id", kReadOnly).at(18),
      field(&Shot::logical_time, "logicalTime",
            "COALESCE(shots.time_secs,0) + COALESCE((SELECT SUM(COALESCE(f3.duration,0)) FROM video_files f3 "
            "WHERE f3.video_id = (SELECT video_id FROM video_files WHERE id=shots.file_id) "
            "AND f3.seq_index < (SELECT seq_index FROM video_files WHERE id=shots.file_id)),0) AS logical_time",
            kReadOnly).at(17),
  };
};

}  // namespace rec

//! The text a read answers when the row it needs is not there.
inline constexpr const char* kNoRowsText = "Query returned no rows";

//! The columns shot_from_row reads, for a statement on `shots` without an alias.
const std::string& shot_columns();
//! The same columns for a statement that reads "shots s".
const std::string& shot_columns_aliased();

//! The statement of an item's shots (?1 the item's id), as load_project_shots runs it.
const std::string& project_shots_sql();

//! One row selected with the shot columns; the access layer's type error when a column holds
//! another storage class.
[[nodiscard]] Result<Shot> shot_from_row(const Stmt& st);

//! The shot stored under rel_path; "截图点位 {rel_path} 不存在: {error}" when it cannot be read.
[[nodiscard]] Result<Shot> get_shot_by_rel_path(Sqlite& db, std::string_view rel_path);
//! Every shot of an evidence item by rel_path (byte order), with videoId and logicalTime taken
//! from the item's files.
[[nodiscard]] Result<std::vector<Shot>> load_project_shots(Sqlite& db, std::string_view project_id);
//! The shots of one video: by its files' sequence, then by the time in the file.
[[nodiscard]] Result<std::vector<Shot>> load_video_shots(Sqlite& db, std::string_view video_id);
//! Nothing when a shot has the id; "SHOT.NOT_FOUND|截图不存在：{id}" when none has it.
[[nodiscard]] Result<void> ensure_shot_exists(Sqlite& db, int64_t shot_id);

//! The item's shots whose name or any note body holds the query (trimmed; "%" and "_" taken
//! literally; A-Z without regard to case), most recently changed first. An empty query lists
//! the item like load_project_shots.
[[nodiscard]] Result<std::vector<Shot>> search_shots(Sqlite& db, std::string_view project_id,
                                                     std::string_view query);
//! The number of shots of an item; "查询截图数失败: {error}" on failure.
[[nodiscard]] Result<int64_t> count_project_shots(Sqlite& db, std::string_view project_id);

//! The item's screenshot folder as stored ('' when NULL); kNoRowsText when no item has the id.
[[nodiscard]] Result<std::string> project_screenshot_dir(Sqlite& db, std::string_view project_id);

//! The image paths of one shot as stored (thumbnail '' when NULL).
struct ShotImagePaths {
  int64_t id = 0;
  std::string rel_path;
  std::string name;
  std::string thumb_rel_path;
};
//! The item's shots with a non-empty rel_path (and, with_name, a non-empty name), by id.
[[nodiscard]] Result<std::vector<ShotImagePaths>> load_shot_image_paths(Sqlite& db, std::string_view project_id,
                                                                        bool with_name);

//! Where a shot comes from: its video, its file and the file's facts.
struct ShotSource {
  int64_t shot_id = 0;
  std::string video_name;
  //! The in-case copy's name, else the path the file was added from.
  std::string file_name;
  std::optional<double> time_secs;
  std::string hash;
  std::optional<double> duration;
  std::optional<int64_t> width;
  std::optional<int64_t> height;
};
namespace rec {

template <>
struct Record<ShotSource> {
  static constexpr std::string_view name = "ShotSource";
  static constexpr auto fields = std::tuple{
      field(&ShotSource::shot_id, "shotId"), field(&ShotSource::video_name, "videoName"),
      field(&ShotSource::file_name, "fileName"), field(&ShotSource::time_secs, "timeSecs"),
      field(&ShotSource::hash, "hash"),         field(&ShotSource::duration, "duration"),
      field(&ShotSource::width, "width"),       field(&ShotSource::height, "height")};
};

}  // namespace rec

//! The source of a shot; none when no shot has the id.
[[nodiscard]] Result<std::optional<ShotSource>> load_shot_source(Sqlite& db, int64_t shot_id);

}  // namespace qm
