#pragma once
// Copies of videos that a case keeps in its originals folder ("<case>/videos").
#include <cstdint>
#include <expected>
#include <string>

#include "db/sqlite.h"

namespace qm {

//! Points file rows back at copies that lie in "<case>/videos": without force only rows whose
//! usable path is not a regular file are looked at; the first candidate name (the stored
//! in-case name, the source's last component, the file name) found there is recorded, and the
//! case is switched to copying when it was not. Answers the number of rows changed.
[[nodiscard]] Result<uint64_t> repair_in_case_file_names(Sqlite& db, const std::string& case_dir, bool force);

}  // namespace qm
