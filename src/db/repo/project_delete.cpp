#include "db/repo/project_delete.h"

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "db/repo/case_file_guard.h"
#include "db/repo/case_paths.h"
#include "lib/text.h"
#include "platform/paths.h"

namespace qm {

namespace {

constexpr const char* kInvalidText = "证据项目录无效，已拒绝删除";
constexpr const char* kOutsideText = "证据项目录越界，已拒绝删除";
constexpr const char* kOverlapText = "证据项目录与案件的其他目录重叠，已拒绝删除";

std::string lexical_join(const std::vector<std::string>& comps) {
  std::string out;
  for (size_t i = 0; i < comps.size(); ++i) {
    if (i > 0 && !(i == 1 && comps[0] == "/")) out.push_back('/');
    out.append(comps[i]);
  }
  return out;
}

// Where a folder really is: its parent resolved through links, then its own name. A folder
// whose parent does not exist does not exist either; its lexical form stands for it.
struct Placed {
  std::vector<std::string> comps;
  bool parent_exists = false;
};

Placed place(const std::vector<std::string>& lexical) {
  Placed p{lexical, false};
  if (lexical.size() < 2) return p;
  std::vector<std::string> parent(lexical.begin(), lexical.end() - 1);
  if (auto canon = canonicalize(lexical_join(parent))) {
    p.comps = path_components(*canon);
    p.comps.push_back(lexical.back());
    p.parent_exists = true;
  }
  return p;
}

std::vector<std::string> resolved_comps(const std::string& case_dir, const std::string& stored) {
  return path_components(resolve_stored(case_dir, stored));
}

}  // namespace

DbResult delete_project(Sqlite& db, const std::string& case_dir, const std::string& id) {
  std::string work_dir;
  {
    auto st = db.prepare("SELECT work_dir FROM projects WHERE id=?1");
    if (!st) return fail_uncoded("查询证据项失败: " + st.error().detail);
    st->bind(1, id);
    auto row = st->step();
    if (!row) return fail_uncoded("查询证据项失败: " + row.error().detail);
    if (!*row) return fail_uncoded(std::string("查询证据项失败: Query returned no rows"));
    auto t = st->get_text(0);
    if (!t) return fail_uncoded("查询证据项失败: " + t.error().detail);
    work_dir = std::move(*t);
  }

  // The checks come before any change.
  const std::string trimmed(trim_unicode_space(work_dir));
  // A NUL byte would cut the path the removal is handed: the checks below would judge
  // another folder than the one removed.
  if (trimmed.empty() || trimmed.find("..") != std::string::npos || trimmed[0] == '\\' || stored_path_fault(trimmed)) {
    return fail_uncoded(std::string(kInvalidText));
  }
  const auto case_comps = path_components(case_dir);
  const auto lexical = resolved_comps(case_dir, trimmed);
  if (case_comps.empty() || !strictly_inside(case_comps, lexical)) return fail_uncoded(std::string(kOutsideText));

  const auto canon_case = canonicalize(case_dir);
  const Placed target = place(lexical);
  if (canon_case && target.parent_exists) {
    const auto canon_case_comps = path_components(*canon_case);
    if (!strictly_inside(canon_case_comps, target.comps)) return fail_uncoded(std::string(kOutsideText));
  }
  // Folders that deleting this item must never take with it.
  std::vector<std::vector<std::string>> guarded;
  for (const char* own : {"_database", "videos", "原始视频"}) {
    auto comps = case_comps;
    comps.emplace_back(own);
    guarded.push_back(place(comps).comps);
  }
  {
    auto st = TRY(db.prepare("SELECT work_dir FROM projects WHERE id<>?1"));
    st.bind(1, id);
    TRY(st.each([&](Stmt&) -> DbResult {
      const std::string other(trim_unicode_space(st.opt_text(0).value_or("")));
      if (other.empty()) return {};
      // Only folders inside the case can be caught by this deletion.
      const auto other_lexical = resolved_comps(case_dir, other);
      if (strictly_inside(case_comps, other_lexical)) guarded.push_back(place(other_lexical).comps);
      return {};
    }));
  }
  for (const auto& g : guarded) {
    if (same_or_nested(g, target.comps)) return fail_uncoded(std::string(kOverlapText));
  }

  std::vector<std::string> copies;
  {
    auto st = TRY(db.prepare(
        "SELECT vf.in_case_file_name FROM video_files vf JOIN videos v ON v.id = vf.video_id\n"
        "WHERE v.project_id=?1 AND vf.in_case_file_name <> ''"));
    st.bind(1, id);
    TRY(st.each([&](Stmt&) -> DbResult {
      auto name = TRY(st.get_text(0));
      copies.push_back(std::move(name));
      return {};
    }));
  }
  {
    auto st = TRY(db.prepare("DELETE FROM projects WHERE id=?1"));
    st.bind(1, id);
    if (auto r = st.run(); !r) return r;
  }

  // The row is gone (the statement committed by itself); what is left on disk is tidied
  // without reporting. Nothing is removed through a link: the parent was resolved above and
  // remove_all takes a link itself, not what it points at.
  if (target.parent_exists) {
    std::error_code ec;
    std::filesystem::remove_all(lexical_join(target.comps), ec);
  }
  const auto originals = canonicalize(join_path(case_dir, "videos"));
  if (!originals || !canon_case || !strictly_inside(path_components(*canon_case), path_components(*originals))) {
    return {};
  }
  for (const auto& name : copies) {
    if (!is_plain_name(name)) continue;
    // A copy that another file row still names stays.
    auto used = db.prepare("SELECT 1 FROM video_files WHERE in_case_file_name=?1 LIMIT 1");
    if (!used) continue;
    used->bind(1, name);
    auto row = used->step();
    if (!row || *row) continue;
    ::unlink(join_path(*originals, name).c_str());
  }
  return {};
}

}  // namespace qm
