#pragma once
// Lexical path comparison for folders stored in a case database ("/" and "\" both separate).
#include <string>
#include <string_view>
#include <vector>

namespace qm {

//! The components of a path: "/" first for a rooted path, then the non-empty pieces between
//! separators; "." pieces count for nothing.
std::vector<std::string> path_components(std::string_view path);
//! True when inner has every component of outer first and at least one more.
bool strictly_inside(const std::vector<std::string>& outer, const std::vector<std::string>& inner);
//! True when path lies strictly inside case_dir, by its components and again with the links in
//! its parent resolved (a parent that does not exist is judged by the components alone).
bool inside_case_folder(const std::string& case_dir, const std::string& path);
//! True when one of the two is the other or lies inside it.
bool same_or_nested(const std::vector<std::string>& a, const std::vector<std::string>& b);

}  // namespace qm
