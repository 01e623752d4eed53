#pragma once
// The files of shots on disk: where they lie, removing a video's shot files and renaming them
// with their video file. Paths come from the case database, so every file is touched only when
// it lies strictly inside the case folder.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "db/repo/case_file_guard.h"
#include "db/repo/shot_repo.h"
#include "db/sqlite.h"

namespace qm {

//! The shot's image, thumbnail and voice files, each only when set and not empty, in that
//! order; a relative path is joined to the case folder, an absolute one stands as it is.
std::vector<std::string> shot_file_paths(const std::string& case_dir, const Shot& shot);

//! The rules for the files of a video's shots (CaseFileGuard): acting for the video's item,
//! with the given shots' files free to go.
[[nodiscard]] Result<CaseFileGuard> video_shots_guard(Sqlite& db, const std::string& case_dir,
                                                      std::string_view video_id,
                                                      const std::vector<Shot>& shots);

//! Reads the video's shots and removes those of their files that the case's rules allow
//! (CaseFileGuard); answers the number of shots read. Writes no row.
[[nodiscard]] Result<int64_t> remove_video_shot_files(Sqlite& db, const std::string& case_dir,
                                                      std::string_view video_id);

//! Carries a new file stem over to the video's shots whose image is named "{old_base}@...":
//! renames their image, thumbnail and voice files (never over an existing file), then
//! rewrites their paths and names in one transaction. Any failure renames the files back and
//! leaves the rows as they were. Answers the number of shots rewritten.
[[nodiscard]] Result<int64_t> rename_video_shots(Sqlite& db, const std::string& case_dir,
                                                 std::string_view video_id, std::string_view old_base,
                                                 std::string_view new_base);

}  // namespace qm
