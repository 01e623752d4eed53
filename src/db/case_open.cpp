#include "db/case_open.h"

#include <mutex>

#include "db/case_files.h"
#include "db/migrate.h"
#include "platform/fs.h"
#include "platform/paths.h"

namespace qm {

DbResult open_case_connection(CaseDb& case_db, const std::string& case_dir) {
  const std::string db_path = case_db_path(case_dir);
  std::lock_guard lock(case_db.conn_mu);
  if (case_db.conn) return fail_uncoded(std::string("已有打开的数据库，请先关闭"));
  if (auto made = create_dir_all(parent_path(db_path).value_or(db_path)); !made) {
    return fail_uncoded("创建案件目录失败: " + os_error_text(made.error()));
  }
  auto db = Sqlite::open(db_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
  if (!db) return fail_uncoded("打开数据库失败: " + db.error().detail);
  // Another connection may be reading the file (a library scan, the case list's counts):
  // wait for it as every other open does instead of failing at once.
  (void)sqlite3_busy_timeout(db->raw(), kCaseDbBusyMs);
  if (auto r = key_case_db(*db, db_path); !r) return fail_uncoded("设置数据库密钥失败: " + r.error().detail);
  // Keying does not read the file: a wrong passphrase shows here, at the first read.
  if (auto r = db->pragma("journal_mode", "WAL"); !r) return fail_uncoded("设置 WAL 失败: " + r.error().detail);
  if (auto r = db->pragma("foreign_keys", "ON"); !r) return fail_uncoded("开启外键失败: " + r.error().detail);
  if (auto r = migrate(*db, case_dir); !r) return fail_uncoded("数据库迁移失败: " + r.error().detail);
  case_db.conn = std::move(*db);
  return {};
}

void close_case(CaseDb& case_db) {
  std::lock_guard life(case_db.life_mu);
  close_case_held(case_db);
}

void close_case_held(CaseDb& case_db) {
  std::lock_guard lock(case_db.conn_mu);
  if (case_db.conn) {
    std::optional<Sqlite> conn = std::move(case_db.conn);
    case_db.conn.reset();
    (void)conn->pragma("wal_checkpoint", "TRUNCATE");
    (void)conn->close();
  }
  std::lock_guard dir_lock(case_db.dir_mu);
  case_db.open_case_dir.reset();
}

}  // namespace qm
