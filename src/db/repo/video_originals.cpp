/*
 * Searches the originals folder for the files that rows should point at and writes the names found
 * back. It first loads the rows, then tests and updates them one at a time, and last turns on
 * copying for the case, without which effective_video_path would ignore the names just recorded.
 */
#include "db/repo/video_originals.h"

#include <sys/stat.h>

#include <optional>
#include <vector>

#include "db/repo/video_repo.h"
#include "db/row_reader.h"
#include "lib/text.h"
#include "platform/paths.h"
#include "platform/fs.h"

namespace qm {

namespace {


// A name read from the database joins the originals folder only when it is one plain component.
struct FileRow {
  int64_t id;
  std::string origin, in_case, file_name;
};

}  // namespace

Result<uint64_t> repair_in_case_file_names(Sqlite& db, const std::string& case_dir, bool force) {
  bool copies = false;
  if (auto v = db.query_int("SELECT COALESCE(copy_videos_to_case,0) FROM case_info LIMIT 1"); v && *v) {
    copies = **v != 0;
  }
  const std::string originals = join_path(case_dir, "videos");
  if (!is_dir(originals)) return 0;

  // Collected in full first, so this select on video_files is not open while its rows are updated.
  std::vector<FileRow> rows;
  {
    auto st = TRY(db.prepare_once(
        "SELECT id, COALESCE(origin_filepath,''), COALESCE(in_case_file_name,''), COALESCE(file_name,'')\n"
        "             FROM video_files"));
    TRY(st.each([&](Stmt&) -> DbResult {
      RowReader row_reader(st);
      rows.push_back({row_reader.integer(0), row_reader.text(1), row_reader.text(2), row_reader.text(3)});
      TRY(row_reader.status());
      return {};
    }));
  }

  uint64_t changed = 0;
  for (const auto& r : rows) {
    const std::string in_case = is_plain_name(r.in_case) ? r.in_case : std::string();
    if (!force && is_regular_file(effective_video_path(case_dir, r.origin, in_case, copies))) continue;
    std::vector<std::string> candidates;
    if (!is_blank(in_case)) candidates.push_back(in_case);
    if (auto last = last_component(r.origin)) candidates.push_back(*last);
    if (!is_blank(r.file_name)) candidates.push_back(r.file_name);
    std::optional<std::string> chosen;
    for (const auto& c : candidates) {
      // For origin /cam/a.mp4 with no stored name and file_name b.mp4, a.mp4 is tried before
      // b.mp4.
      if (is_plain_name(c) && is_regular_file(join_path(originals, c))) {
        chosen = c;
        break;
      }
    }
    if (!chosen) continue;
    // With copying off even a row whose name is already right is written and counted, as changed >
    // 0 is what switches copying on below.
    if (force && *chosen == r.in_case && copies) continue;
    auto up = TRY(db.prepare("UPDATE video_files SET in_case_file_name=?1 WHERE id=?2"));
    up.bind(1, *chosen).bind(2, r.id);
    TRY(up.run());
    ++changed;
  }
  if (changed > 0 && !copies) (void)db.exec("UPDATE case_info SET copy_videos_to_case=1");
  return changed;
}

}  // namespace qm
