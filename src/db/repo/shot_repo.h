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

//! The text a read answers when the row it needs is not there.
inline constexpr const char* kNoRowsText = "Query returned no rows";

//! The nineteen columns shot_from_row reads, for a statement on `shots` without an alias.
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
//! The source of a shot; none when no shot has the id.
[[nodiscard]] Result<std::optional<ShotSource>> load_shot_source(Sqlite& db, int64_t shot_id);

}  // namespace qm
