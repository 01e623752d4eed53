#include "db/case_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "db/case_files.h"
#include "db/case_library.h"
#include "db/repo/case_file_guard.h"
#include "db/repo/video_originals.h"
#include "db/repo/video_repo.h"
#include "lib/text.h"
#include "platform/free_name.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "platform/random.h"

namespace qm {

namespace {

constexpr int kMaxDepth = 64;

struct CopyRun {
  CopyTotals totals;
  CaseDb* hold = nullptr;  // the open case, when the source is its folder
};

std::unexpected<AppError> failed(std::string text) { return fail_uncoded(std::move(text)); }


// A folder of the copy: made when missing; a link found in its place is replaced, never
// followed, so nothing is written outside the target.
int ensure_real_dir(const std::string& path) {
  struct stat st{};
  if (lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return 0;
    if (!S_ISLNK(st.st_mode)) return EEXIST;
    if (unlink(path.c_str()) != 0) return errno;
  } else if (errno != ENOENT) {
    return errno;
  }
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return errno;
  return 0;
}

[[nodiscard]] Result<void> copy_tree(const std::string& src, const std::string& dst, int depth, CopyRun& run);

[[nodiscard]] Result<void> copy_entry(const std::string& src, const std::string& dst, const std::string& name,
                                      int depth, CopyRun& run) {
  const std::string from = join_path(src, name);
  const std::string to = join_path(dst, name);
  struct stat st{};
  if (lstat(from.c_str(), &st) != 0) return failed("读取文件信息失败: " + os_error_text(errno));
  // Links are neither copied nor followed; pipes and devices would hold the copy forever.
  if (S_ISLNK(st.st_mode)) return {};
  if (S_ISDIR(st.st_mode)) {
    if (depth == 0 && name == "_database" && run.hold) {
      // The open case's database is copied whole: no write can slip in between its files.
      std::lock_guard lock(run.hold->conn_mu);
      if (run.hold->conn) (void)run.hold->conn->pragma("wal_checkpoint", "TRUNCATE");
      return copy_tree(from, to, depth + 1, run);
    }
    return copy_tree(from, to, depth + 1, run);
  }
  if (!S_ISREG(st.st_mode)) return {};
  if (auto r = copy_file_atomic(from, to); !r) return failed("复制失败: " + os_error_text(r.error()));
  run.totals.files += 1;
  run.totals.bytes += static_cast<uint64_t>(st.st_size);
  return {};
}

[[nodiscard]] Result<void> copy_tree(const std::string& src, const std::string& dst, int depth, CopyRun& run) {
  if (depth > kMaxDepth) return failed("目录嵌套过深，中止复制: " + src);
  if (depth == 0) {
    if (auto r = create_dir_all(dst); !r) return failed("创建目标目录失败: " + os_error_text(r.error()));
  } else if (const int err = ensure_real_dir(dst); err != 0) {
    return failed("创建目标目录失败: " + os_error_text(err));
  }
  std::vector<std::string> names;
  {
    DIR* d = opendir(src.c_str());
    if (!d) return failed("读取目录失败: " + os_error_text(errno));
    for (;;) {
      errno = 0;
      const dirent* e = readdir(d);
      if (!e) {
        const int err = errno;
        closedir(d);
        if (err != 0) return failed("读取目录项失败：" + os_error_text(err));
        break;
      }
      const std::string_view n = e->d_name;
      if (n == "." || n == ".." || n == "案件.db-shm") continue;
      names.emplace_back(n);
    }
  }
  for (const auto& name : names) {
    if (auto r = copy_entry(src, dst, name, depth, run); !r) return r;
  }
  return {};
}

bool is_open_case(CaseDb& open_case, const std::string& canonical_src) {
  auto dir = open_case.current_case_dir();
  if (!dir) return false;
  auto canon = canonicalize(*dir);
  return canon && *canon == canonical_src;
}

// The topmost folder that creating path will make; removed again unless kept.
class CreatedFolder {
 public:
  explicit CreatedFolder(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    while (!p.empty()) {
      struct stat st{};
      if (lstat(p.c_str(), &st) == 0) break;
      if (errno != ENOENT) {
        m_top.reset();
        return;
      }
      m_top = p;
      const auto parent = parent_path(p);
      if (!parent || parent->empty()) break;
      p = *parent;
    }
  }
  ~CreatedFolder() {
    if (m_top) (void)remove_tree(*m_top);
  }
  CreatedFolder(const CreatedFolder&) = delete;
  CreatedFolder& operator=(const CreatedFolder&) = delete;
  void keep() { m_top.reset(); }

 private:
  std::optional<std::string> m_top;
};

struct FileRow {
  int64_t id;
  std::string origin, in_case, file_name;
};

[[nodiscard]] Result<std::vector<FileRow>> read_file_rows(Sqlite& db) {
  auto st = TRY(db.prepare("SELECT id, origin_filepath, in_case_file_name, file_name FROM video_files ORDER BY id"));
  std::vector<FileRow> rows;
  TRY(st.each([&](Stmt&) -> DbResult {
    auto id = TRY(st.get_int(0));
    FileRow r{id, {}, {}, {}};
    for (auto [col, field] : {std::pair{1, &r.origin}, std::pair{2, &r.in_case}, std::pair{3, &r.file_name}}) {
      auto t = TRY(st.get_text(col));
      *field = std::move(t);
    }
    rows.push_back(std::move(r));
    return {};
  }));
  return rows;
}

struct Change {
  int64_t id;
  std::string origin, in_case;
};

struct CopyPlaces {
  std::string canon_src;
  std::string target;  // where dst will really be: its nearest existing folder resolved
};

[[nodiscard]] Result<CopyPlaces> check_copy(const std::string& src, const std::string& dst) {
  struct stat st{};
  if (stat(src.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return failed("源不是目录: " + src);
  const auto canon_src = canonicalize(src);
  if (!canon_src) return failed("解析源目录失败: " + os_error_text(errno));
  if (const auto canon_dst = canonicalize(dst); canon_dst && *canon_dst == *canon_src) {
    return failed("目标目录不能与源目录相同: " + dst);
  }
  // A target that would land inside the source would copy the copy into itself.
  auto target = canonicalize_for_create(dst);
  if (!target) return failed("目标目录无法解析: " + dst);
  if (path_within(*target, *canon_src)) return failed("目标目录不能位于源目录内: " + dst);
  return CopyPlaces{*canon_src, std::move(*target)};
}

[[nodiscard]] Result<CopyTotals> copy_checked(const std::string& src, const std::string& canon_src,
                                              const std::string& dst, CaseDb* open_case) {
  CopyRun run;
  if (open_case && is_open_case(*open_case, canon_src)) run.hold = open_case;
  TRY(copy_tree(src, dst, 0, run));
  return run.totals;
}

// An archive is built as <folder>/.qm-archive-<hex>.tmp/<its name> and moved to its name only
// when complete, so a run cut short (a killed process) never leaves a folder that passes for
// the case: what it leaves is the hidden folder, which holds no "_database" of its own. The
// builder holds a lock on that folder while it works; the next archive into the same folder
// removes every one whose lock is free.
constexpr std::string_view kArchivePrefix = ".qm-archive-";
constexpr std::string_view kArchiveSuffix = ".tmp";

bool is_archive_work_name(std::string_view name) {
  return name.size() > kArchivePrefix.size() + kArchiveSuffix.size() && name.starts_with(kArchivePrefix) &&
         name.ends_with(kArchiveSuffix);
}

// A work folder whose lock can be taken has no builder: its process ended before the rename.
void remove_abandoned_archives(const std::string& folder) {
  std::vector<std::string> names;
  if (DirHandle d{opendir(folder.c_str())}) {
    while (const dirent* e = readdir(d.get())) {
      if (is_archive_work_name(e->d_name)) names.emplace_back(e->d_name);
    }
  }
  for (const auto& name : names) {
    const std::string path = join_path(folder, name);
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0 || flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    (void)remove_tree(path);
  }
}

// The work folder of one archive, locked while it lives and removed unless finished.
class ArchiveWork {
 public:
  ArchiveWork() = default;
  ArchiveWork(const ArchiveWork&) = delete;
  ArchiveWork& operator=(const ArchiveWork&) = delete;
  ~ArchiveWork() {
    if (!m_path.empty()) (void)remove_tree(m_path);
  }
  //! Makes and locks a fresh work folder in folder; the errno of the failure.
  [[nodiscard]] int create(const std::string& folder) {
    for (int attempt = 0; attempt < 8; ++attempt) {
      std::string path = join_path(folder, std::string(kArchivePrefix) + random_hex(8) + std::string(kArchiveSuffix));
      if (mkdir(path.c_str(), 0700) != 0) {
        if (errno == EEXIST) continue;
        return errno;
      }
      m_path = std::move(path);
      m_lock = UniqueFd(open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (m_lock.get() < 0) return errno;
      // A file system without locks refuses every archive's lock alike: the folder is then
      // never taken for abandoned, and an archive there still works.
      (void)flock(m_lock.get(), LOCK_EX | LOCK_NB);
      return 0;
    }
    return EEXIST;
  }
  const std::string& path() const { return m_path; }
  //! Moves the finished folder name inside to target (an empty folder there is replaced,
  //! anything else refuses) and drops the work folder; the errno of the failure.
  [[nodiscard]] int finish(const std::string& name, const std::string& target) {
    if (rename(join_path(m_path, name).c_str(), target.c_str()) != 0) return errno;
    (void)rmdir(m_path.c_str());  // left behind it is empty and unlocked: the next archive takes it
    m_path.clear();
    return 0;
  }

 private:
  std::string m_path;
  UniqueFd m_lock;
};

// An archive never merges into what its target already holds: nothing there, or an empty folder.
bool free_for_archive(const std::string& path) {
  struct stat st{};
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return false;
  DirHandle d{opendir(path.c_str())};
  if (!d) return false;
  while (const dirent* e = readdir(d.get())) {
    const std::string_view n = e->d_name;
    if (n != "." && n != "..") return false;
  }
  return true;
}

}  // namespace

Result<CopyTotals> copy_dir_guarded(const std::string& src, const std::string& dst,
                                    CaseDb* open_case) {
  auto where = TRY(check_copy(src, dst));
  return copy_checked(src, where.canon_src, dst, open_case);
}

Result<CopyTotals> copy_dir_recursive(const std::string& src, const std::string& dst,
                                      CaseDb* open_case) {
  CreatedFolder created(dst);
  auto totals = copy_dir_guarded(src, dst, open_case);
  if (totals) created.keep();
  return totals;
}

Result<ArchiveResult> archive_case_with_videos(const std::string& src, const std::string& dst,
                                               bool remove_source, CaseDb* open_case,
                                               const std::function<bool()>& may_remove_source) {
  auto where = TRY(check_copy(src, dst));
  if (!free_for_archive(dst)) return failed("目标目录已存在: " + dst);
  const auto folder = parent_path(where.target);
  const auto name = last_component(where.target);
  if (!folder || folder->empty() || !name) return failed("目标目录无法解析: " + dst);
  CreatedFolder created(*folder);
  if (auto r = create_dir_all(*folder); !r) return failed("创建目标目录失败: " + os_error_text(r.error()));
  remove_abandoned_archives(*folder);
  ArchiveWork work;
  if (const int err = work.create(*folder); err != 0) return failed("创建目标目录失败: " + os_error_text(err));
  const std::string copy = join_path(work.path(), *name);
  TRY(copy_checked(src, where.canon_src, copy, open_case));
  const std::string videos = join_path(copy, "videos");
  if (const int err = ensure_real_dir(videos); err != 0) return failed("创建原始视频目录失败: " + os_error_text(err));

  std::vector<FileRow> rows;
  {
    auto db = TRY(open_case_db(case_db_path(src), true));
    auto r = TRY(read_file_rows(db));
    rows = std::move(r);
  }

  ArchiveResult result;
  std::vector<Change> changes;
  const std::string src_originals = originals_dir(src);
  for (const auto& row : rows) {
    // Names read from the database are input: only a plain name counts.
    const bool in_case = !is_blank(row.in_case) && is_plain_name(row.in_case);
    const std::string source = in_case ? join_path(src_originals, row.in_case) : row.origin;
    if (is_blank(source)) continue;
    struct stat st{};
    if (stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::string name = !is_blank(row.file_name) && is_plain_name(row.file_name)
                           ? row.file_name
                           : to_valid_utf8(last_component(source).value_or("视频.bin"));
    auto copy = copy_to_free_name(source, videos, name);
    if (!copy) return failed("复制视频失败: " + os_error_text(copy.error().err));
    changes.push_back({row.id, is_blank(row.origin) ? source : row.origin, last_component(*copy).value_or(name)});
    result.video_count += 1;
    result.video_bytes += static_cast<uint64_t>(st.st_size);
  }

  {
    auto db = TRY(open_existing_case_db(case_db_path(copy)));
    if (!changes.empty()) {
      auto st = TRY(db.prepare("UPDATE video_files SET origin_filepath=?1, in_case_file_name=?2 WHERE id=?3"));
      for (const auto& c : changes) {
        st.reset();
        st.bind(1, c.origin).bind(2, c.in_case).bind(3, c.id);
        if (auto r = st.run(); !r) return failed("更新视频路径失败: " + r.error().detail);
      }
    }
    if (auto r = db.exec("UPDATE case_info SET copy_videos_to_case=1"); !r) {
      return failed("更新案件设置失败: " + r.error().detail);
    }
    (void)db.close();
  }
  if (const int err = work.finish(*name, where.target); err != 0) {
    return failed("存档改名失败: " + os_error_text(err));
  }
  created.keep();

  // The source goes only while someone still awaits the outcome: a page told that the archive
  // failed must find its case where it was.
  if (remove_source && may_remove_source()) {
    if (auto r = remove_tree(src); !r) {
      return failed("拷贝成功但删除源案件目录失败（案件仍留在仓库）：" + os_error_text(r.error()));
    }
    result.removed_source = true;
  }
  return result;
}

Result<uint64_t> case_fix_video_paths(const std::string& case_dir, bool force) {
  auto db = TRY(open_existing_case_db(case_db_path(case_dir)));
  auto changed = repair_in_case_file_names(db, case_dir, force);
  (void)db.close();
  return changed;
}

}  // namespace qm
