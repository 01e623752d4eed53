/*
 * Writes single shot rows, found by their rel_path, and answers the row as read back from the
 * table. The three field writers go through update_and_read, which stamps updated_ms, while
 * upsert_shot binds a whole record. None of them normalizes the path, so it must already have the
 * form that normalize_shot_rel_path gives.
 */
#include "db/repo/shot_write.h"

#include <algorithm>

#include "db/record_rows.h"
#include "lib/app_error.h"  // now_ms

namespace qm {

namespace {

std::string forward_slashes(std::string_view s) {
  std::string out(s);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// Runs one update bound with rel_path first, then reads the shot back under the same lock.
template <class... V>
[[nodiscard]] Result<Shot> update_and_read(Sqlite& db, const char* sql, std::string_view rel_path,
                                           const V&... values) {
  auto st = TRY(db.prepare(sql));
  st.bind(1, rel_path);
  // The values take ?2 onward and the time takes the next number, so each SQL text must number
  // updated_ms last: two values make it ?4.
  int i = 2;
  (st.bind(i++, values), ...);
  st.bind(i, now_ms());
  TRY(st.run());
  return get_shot_by_rel_path(db, rel_path);
}

}  // namespace

std::string normalize_shot_rel_path(std::string_view path, std::string_view case_dir) {
  std::string p = forward_slashes(path);
  // Tested after the slashes are turned, so the Windows prefix "\\?\" is recognized too.
  if (p.size() > 3 && p.starts_with("//?/")) p.erase(0, 4);
  std::string prefix = forward_slashes(case_dir);
  while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  // The closing slash stops the folder D:/case1 from matching D:/case10/a.png; D:/case1/a.png
  // becomes a.png.
  prefix += '/';
  if (p.starts_with(prefix)) return p.substr(prefix.size());
  return p;
}

Result<Shot> upsert_shot(Sqlite& db, const Shot& shot) {
  static const std::string sql = rec::upsert_sql<Shot>("rel_path", {"rel_path", "created_ms"});
  const int64_t now = now_ms();
  Shot row = shot;
  // Matters for a new row only, as an update keeps the stored creation time. That is also why the
  // answer is read back instead of returning this copy.
  if (row.created_ms < 1) row.created_ms = now;
  row.updated_ms = now;
  auto st = db.prepare(sql);
  if (!st) return std::unexpected(st.error());
  rec::bind_saved(*st, row);
  if (auto r = st->run(); !r) return std::unexpected(r.error());
  return get_shot_by_rel_path(db, shot.rel_path);
}

Result<Shot> write_shot_thumb(Sqlite& db, std::string_view rel_path,
                              const std::optional<std::string>& thumb_rel_path) {
  return update_and_read(db, "UPDATE shots SET thumb_rel_path=?2,updated_ms=?3 WHERE rel_path=?1", rel_path,
                         thumb_rel_path);
}

Result<Shot> write_shot_voice(Sqlite& db, std::string_view rel_path,
                              const std::optional<std::string>& voice_rel_path,
                              std::optional<int64_t> voice_ms) {
  return update_and_read(db, "UPDATE shots SET voice_rel_path=?2,voice_ms=?3,updated_ms=?4 WHERE rel_path=?1",
                         rel_path, voice_rel_path, voice_ms);
}

// Both columns are written on each call, so a caller changing one setting must pass the current
// value of the other or it becomes NULL.
Result<Shot> write_shot_watermarks(Sqlite& db, std::string_view rel_path,
                                   const std::optional<std::string>& wm_fixed,
                                   const std::optional<std::string>& wm_applied) {
  return update_and_read(db, "UPDATE shots SET wm_fixed=?2,wm_applied=?3,updated_ms=?4 WHERE rel_path=?1", rel_path,
                         wm_fixed, wm_applied);
}

DbResult remove_shot(Sqlite& db, std::string_view rel_path) {
  auto st = TRY(db.prepare("DELETE FROM shots WHERE rel_path=?1"));
  st.bind(1, rel_path);
  return st.run();
}

}  // namespace qm
