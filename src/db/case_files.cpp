#include "db/case_files.h"

#include <sys/stat.h>

#include <cstdlib>

#include "platform/paths.h"

namespace qm {

namespace {
bool is_regular_file(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
}  // namespace

std::string case_db_passphrase() {
  const char* v = std::getenv("QUILLMARK_CASE_DB_PASSPHRASE");
  // An empty passphrase would leave the database unencrypted: it counts as unset.
  if (v == nullptr || *v == '\0') return kDefaultCaseDbPassphrase;
  return v;
}

std::string case_db_path(const std::string& case_dir) {
  const std::string dir = join_path(case_dir, "_database");
  std::string primary = join_path(dir, "case.db");
  if (is_regular_file(primary)) return primary;
  std::string legacy = join_path(dir, "案件.db");
  if (is_regular_file(legacy)) return legacy;
  return primary;
}

std::expected<Sqlite, std::string> open_case_db(const std::string& path, bool read_only) {
  const int flags = read_only ? SQLITE_OPEN_READONLY
                              : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  auto db = Sqlite::open(path, flags);
  if (!db) return std::unexpected("打开案件库失败: " + db.error());
  // Another connection may be writing the same file (the open case itself): wait for it.
  (void)sqlite3_busy_timeout(db->raw(), 5000);
  if (auto k = db->key(case_db_passphrase()); !k) return std::unexpected("设置案件库密钥失败: " + k.error());
  return db;
}

}  // namespace qm
