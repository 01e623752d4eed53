/*
 * Reads and writes the case record with SQL generated from the CaseInfo field table, so the column
 * lists follow that table; a save tries an update and falls back to the insert.
 */
#include "db/repo/case_info_repo.h"

#include "db/record_rows.h"

namespace qm {

Result<std::optional<CaseInfo>> load_case_info(Sqlite& db) {
  static const std::string sql = "SELECT " + rec::select_list<CaseInfo>("") + " FROM case_info LIMIT 1";
  auto st = db.prepare(sql);
  if (!st) return std::unexpected(st.error());
  auto row = st->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<CaseInfo>();
  auto c = rec::from_row<CaseInfo>(*st);
  if (!c) return std::unexpected(c.error());
  return std::optional<CaseInfo>(std::move(*c));
}

DbResult ensure_case_info(Sqlite& db, const CaseInfo& c) {
  static const std::string sql = rec::insert_sql<CaseInfo>("INSERT OR IGNORE INTO");
  auto st = db.prepare(sql);
  if (!st) return std::unexpected(st.error());
  rec::bind_saved(*st, c);
  return st->run();
}

Result<CaseInfo> save_case_info(Sqlite& db, CaseInfo c) {
  c.updated_ms = now_ms();
  {
    static const std::string sql = rec::update_sql<CaseInfo>("id", {"created_ms"});
    auto st = db.prepare(sql);
    if (!st) return std::unexpected(st.error());
    rec::bind_saved(*st, c);
    if (auto r = st->run(); !r) return std::unexpected(r.error());
  }
  // SQLite counts a matched row as changed even when its values stay the same, so zero means no
  // row has this id. The insert also writes created_ms, which the update leaves out.
  if (db.changes() == 0) {
    TRY(ensure_case_info(db, c));
  }
  return c;
}

}  // namespace qm
