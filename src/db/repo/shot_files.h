#pragma once
// The files of shots on disk: where they lie, removing a video's shot files and renaming them
// with their video file. Paths come from the case database, so every file is touched only when
// it lies strictly inside the case folder.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "db/repo/shot_repo.h"
#include "db/sqlite.h"

namespace qm {

//! The shot's image, thumbnail and voice files, each only when set and not empty, in that
//! order; a relative path is joined to the case folder, an absolute one stands as it is.
std::vector<std::string> shot_file_paths(const std::string& case_dir, const Shot& shot);

//! Removes every file of the given shots that lies strictly inside the case folder; a file
//! that is missing, elsewhere or cannot be removed is passed over.
void remove_shot_files(const std::string& case_dir, const std::vector<Shot>& shots);

//! Reads the video's shots and removes their files as remove_shot_files does; answers the
//! number of shots read. Writes no row.
[[nodiscard]] std::expected<int64_t, std::string> remove_video_shot_files(Sqlite& db, const std::string& case_dir,
                                                            std::string_view video_id);

//! Carries a new file stem over to the video's shots whose image is named "{old_base}@...":
//! renames their image, thumbnail and voice files (never over an existing file), then
//! rewrites their paths and names in one transaction. Any failure renames the files back and
//! leaves the rows as they were. Answers the number of shots rewritten.
[[nodiscard]] std::expected<int64_t, std::string> rename_video_shots(Sqlite& db, const std::string& case_dir,
                                                       std::string_view video_id, std::string_view old_base,
                                                       std::string_view new_base);

}  // namespace qm
