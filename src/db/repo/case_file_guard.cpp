#include "db/repo/case_file_guard.h"

#include <unistd.h>

#include "platform/paths.h"

namespace qm {

std::optional<std::string> removable_case_file(const std::string& case_dir, std::string_view stored) {
  if (stored.empty()) return std::nullopt;
  // A Windows form (drive or UNC) names nothing on this system, and must never be taken
  // relative to the working folder.
  const std::string path = resolve_stored(case_dir, stored);
  if (path.empty() || path[0] != '/') return std::nullopt;
  const auto name = last_component(path);
  const auto parent = parent_path(path);
  if (!name || !parent || !is_plain_name(*name)) return std::nullopt;
  // The last component must be the name as written: "a/." or "a/b/" would name a folder.
  if (!path.ends_with("/" + *name)) return std::nullopt;
  const auto real_parent = canonicalize(parent->empty() ? std::string("/") : *parent);
  const auto real_case = canonicalize(case_dir);
  if (!real_parent || !real_case) return std::nullopt;
  std::string target = join_path(*real_parent, *name);
  if (!path_within(target, *real_case) || target.size() == real_case->size()) return std::nullopt;
  return target;
}

void remove_case_files(const std::string& case_dir, const std::vector<std::string>& stored) {
  for (const auto& s : stored) {
    if (auto target = removable_case_file(case_dir, s)) (void)::unlink(target->c_str());
  }
}

}  // namespace qm
