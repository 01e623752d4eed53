/*
 * Resolves each file row of a case's database to a usable path, with the copy setting read once
 * for all rows, and lists the paths that stat finds as regular files.
 */
#include "db/case_videos.h"

#include <sys/stat.h>

#include "db/case_files.h"
#include "db/case_library.h"
#include "db/repo/case_file_guard.h"
#include "db/repo/video_repo.h"
#include "platform/paths.h"

namespace qm {

Result<std::vector<CaseVideo>> list_case_videos(const std::string& case_dir) {
  auto db = TRY(open_case_db(case_db_path(case_dir), true));
  const bool copies = read_copy_flag(db);
  auto st = TRY(db.prepare("SELECT origin_filepath, in_case_file_name FROM video_files"));
  std::vector<CaseVideo> out;
  TRY(st.each([&](Stmt&) -> DbResult {
    auto origin = TRY(st.get_text(0));
    auto in_case = TRY(st.get_text(1));
    // A stored copy name that is not one plain name would lead out of the originals folder.
    const std::string copy_name = is_plain_name(in_case) ? in_case : std::string();
    std::string path = effective_video_path(case_dir, origin, copy_name, copies);
    struct stat sb{};
    // An empty result here only skips this row and the reading goes on, while a failed TRY above
    // ends the whole listing.
    if (::stat(path.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) return {};
    std::string name = to_valid_utf8(last_component(path).value_or("视频"));
    out.push_back({std::move(path), std::move(name)});
    return {};
  }));
  return out;
}

}  // namespace qm
