#pragma once
// Deleting an evidence item: its row with everything the schema attaches to it, then its work
// folder and its copies in the case's originals folder.
#include <string>

#include "db/sqlite.h"

namespace qm {

//! Deletes the item after checking that its stored work folder lies strictly inside the case
//! folder (also once links are resolved) and does not overlap the case's own folders or another
//! item's work folder; files go only after the row is gone. Answers nothing or the failure text.
[[nodiscard]] DbResult delete_project(Sqlite& db, const std::string& case_dir, const std::string& id);

}  // namespace qm
