#pragma once
// Writes of single shots: the upsert of a whole record, the field groups the page may set on
// their own, and removal by path. Each takes the open connection from a caller that holds its
// lock and answers the database's text on failure.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "db/repo/shot_repo.h"
#include "db/sqlite.h"

namespace qm {

//! The stored form of a shot path: "\" read as "/", a leading "//?/" dropped, then the case
//! folder (its "\" as "/", trailing "/" removed) and one "/" cut from the front when the path
//! begins with them, byte for byte.
std::string normalize_shot_rel_path(std::string_view path, std::string_view case_dir);

//! Inserts the shot's row or, when its rel_path is stored, updates it keeping the row's id,
//! creation time and review marks; answers the row as stored. createdMs below 1 means now.
[[nodiscard]] Result<Shot> upsert_shot(Sqlite& db, const Shot& shot);

//! Sets (or with none clears) the thumbnail path of the shot at rel_path; answers the shot.
[[nodiscard]] Result<Shot> write_shot_thumb(Sqlite& db, std::string_view rel_path,
                                            const std::optional<std::string>& thumb_rel_path);
//! Sets the voice recording and its length, each cleared when none; answers the shot.
[[nodiscard]] Result<Shot> write_shot_voice(Sqlite& db, std::string_view rel_path,
                                            const std::optional<std::string>& voice_rel_path,
                                            std::optional<int64_t> voice_ms);
//! Sets the two watermark settings (compact JSON text, none for NULL); answers the shot.
[[nodiscard]] Result<Shot> write_shot_watermarks(Sqlite& db, std::string_view rel_path,
                                                 const std::optional<std::string>& wm_fixed,
                                                 const std::optional<std::string>& wm_applied);

//! Deletes the row stored under rel_path (with its tags, notes and annotation), if any.
[[nodiscard]] DbResult remove_shot(Sqlite& db, std::string_view rel_path);

}  // namespace qm
