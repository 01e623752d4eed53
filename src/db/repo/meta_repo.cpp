/*
 * Reads and upserts single rows of the meta table by key, handing database errors back to the
 * caller.
 */
#include "db/repo/meta_repo.h"

namespace qm {

Result<std::optional<std::string>> meta_get(Sqlite& db, const std::string& key) {
  auto st = TRY(db.prepare("SELECT value FROM meta WHERE key=?1"));
  st.bind(1, key);
  auto row = TRY(st.step());
  // A missing key is a success holding an empty optional, which keeps it distinct from a failed
  // read.
  if (!row) return std::optional<std::string>();
  auto v = TRY(st.get_text(0));
  return std::optional<std::string>(std::move(v));
}

DbResult meta_set(Sqlite& db, const std::string& key, const std::string& value) {
  auto st = TRY(db.prepare("INSERT INTO meta(key,value) VALUES(?1,?2)\nON CONFLICT(key) DO UPDATE SET value=excluded.value"));
  st.bind(1, key).bind(2, value);
  return st.run();
}

}  // namespace qm
