/*
 * Splits paths into components and compares the lists piece by piece, so "/a/bc" does not count as
 * inside "/a/b", as it would in a text prefix test. Only inside_case_folder also asks the file
 * system to resolve links.
 */
#include "db/repo/case_paths.h"

#include <algorithm>

#include "platform/paths.h"

namespace qm {

std::vector<std::string> path_components(std::string_view path) {
  std::vector<std::string> out;
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) out.emplace_back("/");
  size_t i = 0;
  while (i < path.size()) {
    const size_t end = path.find_first_of("/\\", i);
    const std::string_view piece = path.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
    if (!piece.empty() && piece != ".") out.emplace_back(piece);
    if (end == std::string_view::npos) break;
    i = end + 1;
  }
  return out;
}

bool strictly_inside(const std::vector<std::string>& outer, const std::vector<std::string>& inner) {
  return inner.size() > outer.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

bool inside_case_folder(const std::string& case_dir, const std::string& path) {
  const auto comps_of_path = path_components(path);
  // path_components keeps "..", so "/case/../other" would pass the prefix test below as a path
  // inside "/case".
  if (std::find(comps_of_path.begin(), comps_of_path.end(), "..") != comps_of_path.end()) return false;
  if (!strictly_inside(path_components(case_dir), comps_of_path)) return false;
  const auto parent = parent_path(path);
  const auto canon_parent = parent ? canonicalize(*parent) : std::nullopt;
  if (!canon_parent) return true;
  const auto canon_case = canonicalize(case_dir);
  if (!canon_case) return false;
  auto comps = path_components(*canon_parent);
  // Only the extra length matters: a parent equal to the case folder "/case" gives "/", "case",
  // "x", one component more than the folder itself, and passes.
  comps.push_back("x");  // the folder itself, under its resolved parent
  return strictly_inside(path_components(*canon_case), comps);
}

bool same_or_nested(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const size_t n = std::min(a.size(), b.size());
  return std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n), b.begin());
}

}  // namespace qm
