#include "db/case_videos.h"

#include <sys/stat.h>

#include "db/case_files.h"
#include "db/case_library.h"
#include "db/repo/case_file_guard.h"
#include "db/repo/video_repo.h"
#include "platform/paths.h"

namespace qm {

std::expected<std::vector<CaseVideo>, std::string> list_case_videos(const std::string& case_dir) {
  auto db = open_case_db(case_db_path(case_dir), true);
  if (!db) return std::unexpected(db.error());
  const bool copies = read_copy_flag(*db);
  auto st = db->prepare("SELECT origin_filepath, in_case_file_name FROM video_files");
  if (!st) return std::unexpected(st.error());
  std::vector<CaseVideo> out;
  auto done = st->each([&](Stmt&) -> DbResult {
    auto origin = st->get_text(0);
    if (!origin) return std::unexpected(origin.error());
    auto in_case = st->get_text(1);
    if (!in_case) return std::unexpected(in_case.error());
    // A stored copy name that is not one plain name would lead out of the originals folder.
    const std::string copy_name = is_plain_name(*in_case) ? *in_case : std::string();
    std::string path = effective_video_path(case_dir, *origin, copy_name, copies);
    struct stat sb{};
    if (::stat(path.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) return {};
    std::string name = to_valid_utf8(last_component(path).value_or("视频"));
    out.push_back({std::move(path), std::move(name)});
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return out;
}

}  // namespace qm
