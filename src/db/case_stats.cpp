/*
 * Gathers a case's figures from two sources that fail apart: row counts from its database, and a
 * recursive walk of the case folder for exported documents. case_stats opens the database only
 * when it is a regular file, and each query falls back to 0 by itself. The walk runs whatever the
 * database gave, adding to one counter passed by reference through the recursion.
 */
#include "db/case_stats.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "db/case_files.h"
#include "platform/paths.h"

namespace qm {

namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// suffix is given in lower case.
bool ends_with_ci(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), name.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char s, char n) { return s == ascii_lower(n); });
}

}  // namespace

void count_output_documents(const std::string& dir, int depth, int64_t& count) {
  // The count is tested on entering a folder, not per file, so a folder entered at 4999 is still
  // counted to its end and the total can pass 5000. The depth limit also ends a walk caught in a
  // loop of links.
  if (depth > 8 || count > 4999) return;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == ".." || name == "_database") continue;
    const std::string path = join_path(dir, name);
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) continue;  // links followed; a dangling one is skipped
    if (S_ISDIR(st.st_mode)) {
      count_output_documents(path, depth + 1, count);
    } else if (ends_with_ci(name, ".docx") || ends_with_ci(name, ".pdf")) {
      ++count;
    }
  }
  ::closedir(d);
}

CaseStats case_stats(const std::string& case_dir) {
  CaseStats s;
  const std::string path = case_db_path(case_dir);
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (auto db = open_case_db(path, true)) {
      const auto count = [&](const char* sql) -> int64_t {
        auto stmt = db->prepare(sql);
        if (!stmt) return 0;
        auto row = stmt->step();
        if (!row || !*row) return 0;
        return stmt->get_int(0).value_or(0);
      };
      s.videos = count("SELECT COUNT(*) FROM videos");
      s.shots = count("SELECT COUNT(*) FROM shots");
      s.tags = count("SELECT COUNT(DISTINCT tag_id) FROM shot_tag_links");
    }
  }
  count_output_documents(case_dir, 0, s.exports);
  return s;
}

}  // namespace qm
