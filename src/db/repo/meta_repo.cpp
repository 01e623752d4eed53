#include "db/repo/meta_repo.h"

namespace qm {

std::expected<std::optional<std::string>, std::string> meta_get(Sqlite& db, const std::string& key) {
  auto st = db.prepare("SELECT value FROM meta WHERE key=?1");
  if (!st) return std::unexpected(st.error());
  st->bind(1, key);
  auto row = st->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<std::string>();
  auto v = st->get_text(0);
  if (!v) return std::unexpected(v.error());
  return std::optional<std::string>(std::move(*v));
}

DbResult meta_set(Sqlite& db, const std::string& key, const std::string& value) {
  auto st = db.prepare("INSERT INTO meta(key,value) VALUES(?1,?2)\nON CONFLICT(key) DO UPDATE SET value=excluded.value");
  if (!st) return std::unexpected(st.error());
  st->bind(1, key).bind(2, value);
  return st->run();
}

}  // namespace qm
