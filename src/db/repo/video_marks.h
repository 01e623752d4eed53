#pragma once
// Preset categories of a video (entries of the case's tag dictionary) and trust marks of its
// files (named texts, one per name and file). Each takes the open connection from a caller
// that holds its lock.
#include <cstdint>
#include <expected>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "db/sqlite.h"

namespace qm {

//! The (video id, tag id) pairs of the item's videos.
[[nodiscard]] Result<std::vector<std::pair<std::string, int64_t>>> video_categories(Sqlite& db,
                                                                                    const std::string& project_id);
//! Replaces the video's set of categories in one transaction (a tag listed twice counts once).
[[nodiscard]] DbResult video_categories_set(Sqlite& db, const std::string& video_id, const std::vector<int64_t>& tag_ids);

//! The (file id, name, value) marks of the item's files, ordered by name.
[[nodiscard]] Result<std::vector<std::tuple<int64_t, std::string, std::string>>> video_trust_list(
    Sqlite& db, const std::string& project_id);
//! Sets a mark (name and value trimmed of Unicode white space); an empty value removes the
//! mark of that name, an empty name every mark of the file.
[[nodiscard]] DbResult video_trust_set(Sqlite& db, int64_t file_id, const std::string& name, const std::string& value);

}  // namespace qm
