#include "db/repo/case_file_guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "db/repo/case_paths.h"
#include "lib/text.h"
#include "platform/paths.h"

namespace qm {

namespace {

constexpr std::string_view kNulText = "路径含有空字符 (NUL)";
constexpr std::string_view kEmptyText = "路径为空";
// The folders every case keeps: its database and its originals (the legacy name too).
constexpr std::string_view kCaseOwnFolders[] = {"_database", "videos", "原始视频"};

// The components of an absolute path with "." gone and ".." taken back lexically.
std::vector<std::string> folded(std::string_view abs) {
  std::vector<std::string> out;
  for (auto& c : path_components(abs)) {
    if (c == "..") {
      if (out.size() > 1) out.pop_back();
    } else {
      out.push_back(std::move(c));
    }
  }
  return out;
}

std::string joined(const std::vector<std::string>& comps) {
  std::string out;
  for (const auto& c : comps) {
    if (!out.empty() && out != "/") out.push_back('/');
    out.append(c);
  }
  return out;
}

// True when inner is outer or lies inside it.
bool within(const std::vector<std::string>& outer, const std::vector<std::string>& inner) {
  return inner.size() >= outer.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

// Where a folder really is, or will be once made: its longest existing ancestor resolved
// through links, then the rest as written (lexically folded).
std::vector<std::string> real_folder(const std::string& abs) {
  if (auto c = canonicalize_for_create(abs)) return path_components(*c);
  return folded(abs);
}

}  // namespace

std::optional<std::string_view> stored_path_fault(std::string_view stored) {
  if (stored.find('\0') != std::string_view::npos) return kNulText;
  if (stored.empty()) return kEmptyText;
  return std::nullopt;
}

std::optional<std::string> removable_case_file(const std::string& case_dir, std::string_view stored) {
  if (stored_path_fault(stored)) return std::nullopt;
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

Result<CaseFileGuard> CaseFileGuard::load(Sqlite& db, const std::string& case_dir,
                                          std::string_view acting_item,
                                          const std::vector<int64_t>& leaving) {
  CaseFileGuard g;
  g.m_case_dir = case_dir;
  const auto real_case = canonicalize(case_dir);
  if (!real_case) return fail_uncoded("案件目录不存在: " + case_dir);
  g.m_real_case = path_components(*real_case);
  for (const auto own : kCaseOwnFolders) {
    auto comps = g.m_real_case;
    comps.emplace_back(own);
    g.m_case_own.push_back(std::move(comps));
  }

  auto items = TRY(db.prepare("SELECT id, work_dir, screenshot_dir FROM projects"));
  TRY(items.each([&](Stmt& st) -> DbResult {
    const bool acting = st.opt_text(0).value_or("") == acting_item && !acting_item.empty();
    for (int col : {1, 2}) {
      const std::string stored(trim_unicode_space(st.opt_text(col).value_or("")));
      if (stored_path_fault(stored)) continue;
      auto comps = real_folder(resolve_stored(case_dir, stored));
      // Only folders strictly inside the case can hold what a command here might touch.
      if (!strictly_inside(g.m_real_case, comps)) continue;
      (acting ? g.m_acting : g.m_items).push_back(std::move(comps));
    }
    return {};
  }));

  const std::vector<std::string> given_case = folded(case_dir);
  auto shots = TRY(db.prepare("SELECT id, rel_path, thumb_rel_path, voice_rel_path FROM shots"));
  TRY(shots.each([&](Stmt& st) -> DbResult {
    const int64_t id = st.opt_int(0).value_or(-1);
    for (int col : {1, 2, 3}) {
      const auto stored = st.opt_text(col);
      if (!stored || stored_path_fault(*stored)) continue;
      auto comps = folded(resolve_stored(case_dir, *stored));
      g.m_shot_files[joined(comps)].push_back(id);
      // The same file as the case's resolved folder names it.
      if (strictly_inside(given_case, comps) && given_case != g.m_real_case) {
        std::vector<std::string> real = g.m_real_case;
        real.insert(real.end(), comps.begin() + static_cast<std::ptrdiff_t>(given_case.size()), comps.end());
        g.m_shot_files[joined(real)].push_back(id);
      }
    }
    return {};
  }));
  g.m_leaving = leaving;
  return g;
}

std::optional<std::string> CaseFileGuard::kept_by(const std::vector<std::string>& comps) const {
  for (const auto& own : m_case_own) {
    if (within(own, comps)) return "属于案件自身的目录 " + own.back();
  }
  for (const auto& other : m_items) {
    if (!within(other, comps)) continue;
    // An item whose folder lies inside another's still acts on its own files.
    const bool own_inside = std::any_of(m_acting.begin(), m_acting.end(), [&](const auto& mine) {
      return strictly_inside(other, mine) && within(mine, comps);
    });
    if (!own_inside) return "属于其他证据项的目录 " + joined(other);
  }
  return std::nullopt;
}

Result<std::string> CaseFileGuard::file(std::string_view stored,
                                        const std::vector<int64_t>& also_free) const {
  if (auto fault = stored_path_fault(stored)) return fail_uncoded(std::string(*fault));
  const auto real = removable_case_file(m_case_dir, stored);
  if (!real) return fail_uncoded(std::string("不在案件目录内"));
  if (auto kept = kept_by(path_components(*real))) return fail_uncoded(*kept);
  // Shots' pictures, thumbnails and recordings are plain files: a link or a folder at that
  // name is something else, which no shot command may take away.
  struct stat st{};
  if (::lstat(real->c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return fail_uncoded(std::string("不是普通文件"));
  const auto is_free = [&](int64_t id) {
    return std::find(m_leaving.begin(), m_leaving.end(), id) != m_leaving.end() ||
           std::find(also_free.begin(), also_free.end(), id) != also_free.end();
  };
  for (const auto& form : {*real, joined(folded(resolve_stored(m_case_dir, stored)))}) {
    const auto it = m_shot_files.find(form);
    if (it != m_shot_files.end() && !std::all_of(it->second.begin(), it->second.end(), is_free)) {
      return fail_uncoded(std::string("其他截图仍在使用该文件"));
    }
  }
  return *real;
}

Result<std::string> CaseFileGuard::original_copy(std::string_view name) const {
  if (auto fault = stored_path_fault(name)) return fail_uncoded(std::string(*fault));
  if (!is_plain_name(name)) return fail_uncoded(std::string("原始视频文件名无效"));
  const auto originals = canonicalize(joined(m_case_own[1]));
  if (!originals || !strictly_inside(m_real_case, path_components(*originals))) {
    return fail_uncoded(std::string("原始视频目录不在案件目录内"));
  }
  std::string copy = join_path(*originals, name);
  struct stat st{};
  if (::lstat(copy.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return fail_uncoded(std::string("不是普通文件"));
  return copy;
}

Result<std::string> CaseFileGuard::folder(std::string_view stored) const {
  if (auto fault = stored_path_fault(stored)) return fail_uncoded(std::string(*fault));
  const std::string abs = resolve_stored(m_case_dir, stored);
  if (abs.empty() || abs[0] != '/') return fail_uncoded(std::string("不在案件目录内"));
  const auto real = canonicalize_for_create(abs);
  if (!real || !strictly_inside(m_real_case, path_components(*real))) {
    return fail_uncoded(std::string("不在案件目录内"));
  }
  if (auto kept = kept_by(path_components(*real))) return fail_uncoded(*kept);
  return *real;
}

void CaseFileGuard::remove(const std::vector<std::string>& stored) const {
  for (const auto& s : stored) {
    if (auto target = file(s)) (void)::unlink(target->c_str());
  }
}

void remove_left_files(Sqlite& db, const std::string& case_dir, std::string_view acting_item,
                       const std::vector<std::string>& stored) {
  if (stored.empty()) return;
  if (auto guard = CaseFileGuard::load(db, case_dir, acting_item)) guard->remove(stored);
}

}  // namespace qm
