#pragma once
// Shot rows rebuilt from what lies on disk: the shots of an evidence item from the image files
// under its screenshot folder, and the paths of an image set's shots from where its files lie.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "db/repo/shot_repo.h"
#include "db/sqlite.h"

namespace qm {

//! The image files below folder (png, jpg, jpeg, webp, bmp, gif in any letter case), each as
//! its path relative to base with "/" separators (its whole path when it does not lie below
//! base). Sub-folders are entered through links, each folder once; ".thumbs" folders hold
//! thumbnails and are passed over. A folder that cannot be listed gives nothing.
std::vector<std::string> scan_shot_images(const std::string& folder, const std::string& base);

//! Stores every image named "{stem}@{seconds}.{ext}" below the item's screenshot folder as a
//! shot of the item's video file named "{stem}.*", all in one transaction; answers the item's
//! shots afterwards. "项目不存在" when no item has the id.
[[nodiscard]] Result<std::vector<Shot>> reconcile_project_shots(Sqlite& db, const std::string& case_dir,
                                                                const std::string& project_id);

//! Gives each shot of an image set the path of its file below the case folder (or below the
//! item's work folder, under the item's name). A video that is not an image set is left alone.
//! Answers the number of shots written.
[[nodiscard]] Result<int64_t> repair_shot_rel_paths(Sqlite& db, const std::string& case_dir,
                                                    std::string_view video_id);

//! One shot per file of the video that lies inside the case folder, named by the file and
//! placed at its position; paths already stored are left alone. Answers the rows created.
[[nodiscard]] Result<int64_t> create_image_set_shots(Sqlite& db, const std::string& case_dir,
                                                     std::string_view video_id);

//! Removes the image of an image set whose shot has rel_path: its file row (the shot goes
//! with it) and, when none is left, the set; in one transaction. False, with nothing changed,
//! when no shot of an image set has the path.
[[nodiscard]] Result<bool> remove_image_set_shot(Sqlite& db, std::string_view rel_path);

}  // namespace qm
