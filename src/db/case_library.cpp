#include "db/case_library.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <utility>

#include "db/case_files.h"
#include "lib/ordered_work.h"
#include "lib/threads.h"
#include "platform/dirs.h"
#include "platform/fs.h"
#include "platform/paths.h"

namespace qm {

namespace {

bool exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

// The database of an entry of the library folder; empty when the entry is not a case folder.
std::string entry_db_path(const std::string& root, const std::string& name) {
  const std::string dir = join_path(root, name);
  if (!is_dir(dir)) return {};
  const std::string db_dir = join_path(dir, "_database");
  std::string db_path = join_path(db_dir, "case.db");
  if (exists(db_path)) return db_path;
  db_path = join_path(db_dir, "案件.db");
  if (exists(db_path)) return db_path;
  return {};
}

// A case folder's entry: its case record's name and time, else the folder's name and 0.
CaseFolderEntry read_entry(const std::string& root, const std::string& name, const std::string& db_path) {
  CaseFolderEntry entry{to_valid_utf8(join_path(root, name)), to_valid_utf8(name), 0};
  auto db = open_case_db_with_flags(db_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI);
  if (!db) db = open_case_db_with_flags(db_path, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
  if (!db) return entry;
  auto st = db->prepare("SELECT name, created_ms FROM case_info LIMIT 1");
  if (!st) return entry;
  auto row = st->step();
  if (!row || !*row) return entry;
  auto case_name = st->get_text(0);
  auto created = st->get_int(1);
  if (case_name && created && *created >= 0 && !case_name->empty()) {
    entry.name = std::move(*case_name);
    entry.created_ms = *created;
  }
  return entry;
}

}  // namespace

std::optional<Sqlite> open_case_db_with_flags(const std::string& path, int flags) {
  auto db = Sqlite::open(path, flags);
  if (!db) return std::nullopt;
  (void)sqlite3_busy_timeout(db->raw(), 1500);
  if (!key_case_db(*db, path)) return std::nullopt;
  return std::move(*db);
}

Result<Sqlite> open_existing_case_db(const std::string& path) {
  auto db = Sqlite::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  if (!db) return fail_uncoded("打开案件库失败: " + db.error().detail);
  (void)sqlite3_busy_timeout(db->raw(), kCaseDbBusyMs);
  if (auto k = key_case_db(*db, path); !k) return fail_uncoded("设置案件库密钥失败: " + k.error().detail);
  return db;
}

namespace {

// The library folder listed last, kept from run to run for warm_case_library_keys.
constexpr const char* kLastLibraryFile = "case-library-root";

std::mutex g_last_mu;
std::string g_last_root;                // what the file holds, as far as this run knows
std::string g_warming_root;             // the folder whose keys the start is deriving
std::shared_future<void> g_warming;

std::string last_library_file() {
  const std::string dir = app_local_data_dir();
  return dir.empty() ? std::string() : join_path(dir, kLastLibraryFile);
}

void remember_library(const std::string& root) {
  std::lock_guard lock(g_last_mu);
  if (root == g_last_root) return;
  g_last_root = root;
  const std::string file = last_library_file();
  if (file.empty() || !create_dir_all(app_local_data_dir())) return;
  (void)write_file_atomic(file, root);
}

// One stage of work shared by workers: each takes the next item until none is left; the worker
// that finishes the stage's last item runs what must follow it once, and every worker waits for
// that before it goes on. A worker that comes late finds the items taken and only waits.
class SharedStage {
 public:
  void run(size_t count, const std::function<void(size_t)>& item, const std::function<void()>& after) {
    size_t mine = 0;
    for (size_t i; (i = m_next.fetch_add(1)) < count; ++mine) item(i);
    // With no items every worker is the last; the flag lets one of them run `after`.
    if (m_done.fetch_add(mine) + mine == count && !m_closing.exchange(true)) {
      after();
      m_over.store(true);
      m_over.notify_all();
    }
    m_over.wait(false);
  }

 private:
  std::atomic<size_t> m_next{0};
  std::atomic<size_t> m_done{0};
  std::atomic<bool> m_closing{false};
  std::atomic<bool> m_over{false};
};

std::vector<CaseFolderEntry> scan_library(const std::string& root) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(root.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string_view n = e->d_name;
      if (n != "." && n != "..") names.emplace_back(n);
    }
    ::closedir(d);
  }
  if (names.empty()) return {};
  // Deriving a database's key the first time costs far more than reading its row, and a group
  // of keys costs about what one does. The workers go through three stages together: find each
  // folder's database and salt; derive the keys not yet known, each worker taking whole groups;
  // read the rows side by side, answered in listing order. A stage ends when its last item is
  // done, not when every worker has come to its end: a worker the system starts late (the cores
  // are busy while the page starts) finds the items taken and holds nobody up.
  std::vector<std::string> db_paths(names.size());
  std::vector<std::optional<KdfSalt>> salts(names.size());
  std::vector<KdfSalt> pending;
  const size_t group = case_key_group();
  const size_t workers = std::min<size_t>(names.size(), std::max(2u, all_cores()));
  SharedStage salt_stage, key_stage, entry_stage;
  std::vector<std::optional<CaseFolderEntry>> found(names.size());
  const auto work = [&] {
    salt_stage.run(
        names.size(),
        [&](size_t i) {
          db_paths[i] = entry_db_path(root, names[i]);
          if (!db_paths[i].empty()) salts[i] = case_db_salt(db_paths[i]);
        },
        [&] {
          std::vector<KdfSalt> all;
          for (const auto& s : salts) {
            if (s) all.push_back(*s);
          }
          pending = case_keys_missing(all);
        });
    const size_t groups = (pending.size() + group - 1) / group;
    key_stage.run(
        groups,
        [&](size_t g) {
          const size_t first = g * group;
          remember_case_keys(std::span(pending).subspan(first, std::min(group, pending.size() - first)));
        },
        [] {});
    entry_stage.run(
        names.size(), [&](size_t i) { if (!db_paths[i].empty()) found[i] = read_entry(root, names[i], db_paths[i]); },
        [] {});
  };
  {
    std::vector<Thread> pool;
    for (size_t i = 1; i < workers; ++i) {
      auto started = try_start_thread("library scan", work);
      if (!started) break;  // the workers that did start share the items
      pool.push_back(std::move(*started));
    }
    work();
  }
  std::vector<CaseFolderEntry> out;
  for (auto& f : found) {
    if (f) out.push_back(std::move(*f));
  }
  return out;
}

}  // namespace

std::vector<CaseFolderEntry> case_scan(const std::string& root) {
  std::shared_future<void> warming;
  {
    std::lock_guard lock(g_last_mu);
    if (root == g_warming_root) warming = g_warming;
  }
  if (warming.valid()) warming.wait();
  auto out = scan_library(root);
  if (!out.empty()) remember_library(root);
  return out;
}

std::shared_future<void> warm_case_library_keys() {
  std::string root;
  if (const std::string file = last_library_file(); !file.empty()) root = read_file(file).value_or("");
  std::packaged_task<void()> task([root] {
    if (!root.empty() && root.front() == '/') (void)scan_library(root);
  });
  std::lock_guard lock(g_last_mu);
  g_last_root = root;
  g_warming_root = root;
  g_warming = task.get_future().share();
  if (auto started = try_start_thread("library keys", std::move(task))) {
    started->detach();
  } else {
    g_warming_root.clear();  // the task is gone with the thread; its answer reads as done
  }
  return g_warming;
}

std::expected<void, AppError> case_validate(const std::string& case_dir) {
  const std::string path = case_db_path(case_dir);
  if (!exists(path)) return std::unexpected(app_error_new("DB.NOT_A_CASE_DB", "缺少案件数据库（_database/case.db）"));
  auto db = open_case_db(path, true);
  if (!db) return std::unexpected(app_error_new("DB.OPEN_FAILED", db.error().detail));
  auto st = db->prepare("SELECT name FROM case_info LIMIT 1");
  if (!st) return std::unexpected(app_error_new("DB.OPEN_FAILED", "案件库格式无法识别: " + st.error().detail));
  auto row = st->step();
  if (!row) return std::unexpected(app_error_new("DB.OPEN_FAILED", "案件库格式无法识别: " + row.error().detail));
  if (!*row) return std::unexpected(app_error_new("DB.NO_CASE_INFO", "案件库中没有案件信息"));
  return {};
}

Result<bool> case_copy_setting(const std::string& case_dir) {
  auto db = TRY(open_case_db(case_db_path(case_dir), true));
  auto st = db.prepare("SELECT COALESCE(copy_videos_to_case,0) FROM case_info LIMIT 1");
  if (!st) return fail_uncoded("读取案件设置失败: " + st.error().detail);
  auto row = st->step();
  if (!row) return fail_uncoded("读取案件设置失败: " + row.error().detail);
  if (!*row) return fail_uncoded(std::string("读取案件设置失败: Query returned no rows"));
  auto v = st->get_int(0);
  if (!v) return fail_uncoded("读取案件设置失败: " + v.error().detail);
  return *v != 0;
}

bool read_copy_flag(Sqlite& db) {
  auto v = db.query_int("SELECT COALESCE(copy_videos_to_case,0) FROM case_info LIMIT 1");
  return v && *v && **v != 0;
}

}  // namespace qm
