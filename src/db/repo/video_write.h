#pragma once
// Changes to the videos of an evidence item: storing a video with its files, the single-column
// updates, the order of the item's videos and removal. Each takes the open connection from a
// caller that holds its lock and answers the database's text on failure.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/repo/video_repo.h"
#include "db/sqlite.h"

namespace qm {

//! Stores a video of the item in one transaction: a new id is placed after the item's last
//! video; an existing one keeps its item and kind and takes the sent fields and file list
//! (files matched by sequence number keep their row ids; files no longer sent go, and the
//! files of their shots are removed once that has committed). Answers the video as stored.
[[nodiscard]] Result<Video> video_add(Sqlite& db, const std::string& case_dir, const std::string& project_id,
                                      const Video& video);

//! Sets one column of a video: "name" (text), "position" (real) or "done" (1 or 0). Answers
//! the number of rows changed.
[[nodiscard]] Result<int64_t> video_set_text(Sqlite& db, const std::string& video_id, const std::string& name);
[[nodiscard]] Result<int64_t> video_set_position(Sqlite& db, const std::string& video_id, double position);
[[nodiscard]] Result<int64_t> video_set_done(Sqlite& db, const std::string& video_id, bool done);

//! Gives the listed videos of the item the places 0, 1, ... in list order (an id that names
//! no video of the item uses up its place) and the others the places after them, keeping
//! their order; all in one transaction.
[[nodiscard]] DbResult video_reorder(Sqlite& db, const std::string& project_id, const std::vector<std::string>& video_ids);

//! Deletes the video with its files' rows and everything hanging on them; then removes its
//! shots' files and its copies in "<case>/videos" that no other file row still names. Files
//! are removed only inside the case folder; a failure to remove one is passed over.
[[nodiscard]] DbResult video_remove(Sqlite& db, const std::string& case_dir, const std::string& video_id);

}  // namespace qm
