#pragma once
// Paths read from a case database are input: a file they name is removed only when it really
// lies inside the case folder.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

//! The path to remove for a file a case database names (relative to the case folder, or
//! absolute): its folder resolved through links, then its own name. None when that path is
//! not strictly inside the case folder (also once the case folder is resolved), when the name
//! is "." or "..", or when the folder does not exist.
std::optional<std::string> removable_case_file(const std::string& case_dir, std::string_view stored);

//! Removes the files the database named, each only when removable_case_file allows it;
//! files that are gone or cannot be removed are passed over.
void remove_case_files(const std::string& case_dir, const std::vector<std::string>& stored);

}  // namespace qm
